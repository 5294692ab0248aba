/*
 * Writes each record at once and, for each alternate key, appends a row holding that key's bytes,
 * the primary key's bytes and the record's 8-byte number; finish then sorts each alternate's rows
 * and inserts them into its index in that order. Record numbers come from added_, which counts
 * only records that were written. The calls run add for every record, then finish once, and finish
 * frees each key's rows as soon as they are inserted.
 */
#include "indexed/bulk_load.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "indexed/indexed_requests.h"
#include "indexed/isam_status.h"

namespace qel::filesys::indexed {

namespace {

// The first bytes of a key as a number that sorts as the key does (a byte key's first 8
// bytes big-endian, a number key's value), so that most comparisons of the sort touch no row.
std::uint64_t sortPrefix(const std::uint8_t* key, std::uint32_t length, bool number) {
    // A number key's value takes the high 32 bits. A byte key shorter than 8 bytes is padded with
    // zeros, so "AB" gives 0x4142000000000000. Equal prefixes are settled by the full comparison
    // in insertSorted.
    if (number) return std::uint64_t(loadU32(key)) << 32;
    std::uint64_t prefix = 0;
    for (std::uint32_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < length ? key[i] : 0u);
    return prefix;
}

}  // namespace

BulkLoad::BulkLoad(IsamFileBlock& block) : block_(block) {
    const std::uint32_t primaryLength = block.key(0).keyLength;
    for (std::uint32_t k = 1; k < block.keyCount(); ++k) {
        Entries e;
        e.key = k;
        e.keyLength = block.key(k).keyLength;
        // Each row holds the key, the primary key and 8 bytes of record number, so a 10-byte key
        // with a 6-byte primary key gives a 24-byte row.
        e.rowSize = e.keyLength + primaryLength + 8;
        alternates_.push_back(std::move(e));
    }
}

int BulkLoad::add(std::span<const std::uint8_t> record) {
    std::uint8_t keyArea[kMaxKeyLength];
    try {
        const int st = writeRecord(block_, record.data(), std::uint32_t(record.size()), keyArea,
                                   0, false);
        // A failed write adds no rows and does not advance added_, so record numbers count only
        // the records that went in.
        if (st != POVFS_OK) return st;
        const std::uint8_t* primary = block_.keyIn(record.data(), 0);
        const std::uint32_t primaryLength = block_.key(0).keyLength;
        for (Entries& e : alternates_) {
            const std::size_t at = e.rows.size();
            e.rows.resize(at + e.rowSize);
            std::uint8_t* row = e.rows.data() + at;
            std::memcpy(row, block_.keyIn(record.data(), e.key), e.keyLength);
            std::memcpy(row + e.keyLength, primary, primaryLength);
            // The record number is copied in native byte order and read back the same way in
            // insertSorted.
            std::memcpy(row + e.keyLength + primaryLength, &added_, 8);
        }
    } catch (const std::bad_alloc&) {
        return POVFS_OUT_OF_MEMORY;
    }
    ++added_;
    return POVFS_OK;
}

int BulkLoad::finish(std::uint64_t& record) {
    for (Entries& e : alternates_) {
        try {
            // The first key that fails stops the load, and the keys after it get none of their
            // entries.
            if (int st = insertSorted(e, record)) return st;
        } catch (const std::bad_alloc&) {
            return POVFS_OUT_OF_MEMORY;
        }
        // Swapping with an empty vector releases the rows' memory, which clear would keep.
        std::vector<std::uint8_t>().swap(e.rows);
    }
    return POVFS_OK;
}

int BulkLoad::insertSorted(Entries& e, std::uint64_t& record) {
    Btree& index = *block_.indexes[e.key];
    const bool number = block_.key(e.key).keyType == kKeyTypeNumber;
    const std::size_t count = e.rows.size() / e.rowSize;
    struct Item {
        std::uint64_t prefix;
        std::uint32_t row;  // rows were added in record order
    };
    std::vector<Item> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = {sortPrefix(e.rows.data() + i * e.rowSize, e.keyLength, number),
                    std::uint32_t(i)};
    // By key in the index's own order, equal keys in the order of their records.
    std::sort(order.begin(), order.end(), [&](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int c = index.compareKeys(e.rows.data() + std::size_t(a.row) * e.rowSize,
                                        e.rows.data() + std::size_t(b.row) * e.rowSize,
                                        e.keyLength);
        // Breaking ties by row number puts equal keys in record order, which std::sort alone would
        // not keep, and gives the sort a single fixed result.
        return c != 0 ? c < 0 : a.row < b.row;
    });
    const std::uint32_t primaryLength = block_.key(0).keyLength;
    for (const Item& item : order) {
        const std::uint8_t* row = e.rows.data() + std::size_t(item.row) * e.rowSize;
        const IndexResult r = index.insert(row, row + e.keyLength);
        // Because equal keys are sorted by record, the entry refused here is always the later
        // record of the pair, which is the record finish reports.
        if (r == IndexResult::kDuplicate) {
            std::memcpy(&record, row + e.keyLength + primaryLength, 8);
            return POVFS_DUPLICATE_KEY;
        }
        if (failed(r)) return statusFromIndexResult(r);
    }
    return POVFS_OK;
}

}  // namespace qel::filesys::indexed
