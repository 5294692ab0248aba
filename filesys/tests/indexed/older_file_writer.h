// Lays out an indexed file of the older version (records in chained record pages) byte for
// byte, for tests: no such files exist to copy, and the library's own record and tree code
// must not be the one to make them. Everything here is written from the file format alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "indexed/btree_page.h"
#include "indexed/indexed_format.h"
#include "indexed/older_format.h"
#include "indexed/isam_test_support.h"

namespace qel::filesys::indexed::testing {

struct OlderLayout {
    std::uint32_t minLength = 0, maxLength = 0;
    std::vector<Key> keys;              // Key from isam_test_support.h (position is 1-based)
    std::uint32_t fillBytes = 0;        // bytes of records per record page; 0: about 3/4 of P - 32
    std::uint32_t freeRecordPages = 0;  // extra free record pages on the free list (kind 8)
    std::uint32_t storedPageSize = 0;   // P written at header offset 124; 0: the rule's P
};

namespace older_layout {

inline constexpr std::uint16_t kRecordPageKind = 4;
inline constexpr std::uint16_t kFreeRecordPageKind = 8;
inline constexpr std::uint32_t kRecordPageHeader = 32;
inline constexpr std::uint32_t kRecordHeader = 8;
inline constexpr std::uint32_t kNoPage = 0xFFFFFFFFu;

// Entries of size `entry` in a page of `page` bytes under the older rule: no reserve of 2,
// and an odd count.
inline std::uint32_t olderCapacity(std::uint32_t page, std::uint32_t entry) {
    std::uint32_t c = (page - kIndexPageEntriesOffset) / entry;
    if (c % 2 == 0 && c > 0) --c;
    return c;
}

// The record page size for records of at most `maxLength` bytes in a file whose indexes ask
// for `filePageSize`; 0 when records that long cannot be held.
inline std::uint32_t recordPageSize(std::uint32_t maxLength, std::uint32_t filePageSize) {
    if (maxLength <= 4064) return std::max<std::uint32_t>(filePageSize, 4096);
    if (maxLength <= 16352) return std::max<std::uint32_t>(filePageSize, 16384);
    if (maxLength <= 65536) return 65568;
    return 0;
}

// Orders two user keys of `length` bytes the way the index of that key type does.
inline int compareUserKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length,
                           std::uint8_t type) {
    if (type == kKeyTypeNumber && length == 4) {
        const std::uint32_t x = loadU32(a), y = loadU32(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return std::memcmp(a, b, length);
}

struct IndexShape {
    std::uint32_t pageSize = 4096;
    std::uint32_t internalCapacity = 0, leafCapacity = 0;
    std::uint32_t storedLength = 0, dataSize = 0;
};

// Capacities and page size of one index as create computes them under the older rule.
inline IndexShape indexShape(std::uint32_t storedLength, std::uint32_t dataSize) {
    IndexShape s;
    s.storedLength = storedLength;
    s.dataSize = dataSize;
    for (;; s.pageSize *= 2) {
        s.internalCapacity = olderCapacity(s.pageSize, storedLength + 4);
        s.leafCapacity = olderCapacity(s.pageSize, storedLength + dataSize);
        if (s.internalCapacity / 2 >= 21 && s.leafCapacity / 2 >= 21) return s;
    }
}
inline std::uint32_t internalKeyOffset(const IndexShape& s) {
    return 24 + 4 * s.internalCapacity;
}
inline std::uint32_t leafKeyOffset(const IndexShape& s) {
    return kIndexPageEntriesOffset + (s.leafCapacity + 1) * s.dataSize;
}

}  // namespace older_layout

// Writes `path` as an older-version file holding `records` (any order; written in
// primary-key order, duplicates of key 0 are an error). Returns "" or what went wrong.
inline std::string writeOlderFile(const std::string& path, const OlderLayout& layout,
                                  std::vector<std::string> records) {
    using namespace older_layout;
    const std::uint32_t n = std::uint32_t(layout.keys.size());
    if (n < 1 || n > kMaxKeys) return "the number of keys is outside 1..255";
    if (layout.keys[0].duplicates) return "key 0 cannot allow duplicates";
    std::uint32_t shortest = 0;
    for (const Key& k : layout.keys) {
        if (k.position < 1 || k.length < 1 || k.length > kMaxKeyLength)
            return "a key has no valid position or length";
        if (k.type == kKeyTypeNumber && k.length != 4) return "a number key must be 4 bytes";
        shortest = std::max<std::uint32_t>(shortest, k.position - 1u + k.length);
    }
    if (layout.maxLength < shortest) return "the maximum length ends before the last key";

    // Header layout and the index shapes.
    const HeaderLayout hl = headerLayout(n);
    std::vector<IndexShape> shapes;
    std::uint32_t indexPageSize = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Key& k = layout.keys[i];
        const std::uint32_t stored = k.length + (k.duplicates ? kDuplicateSuffixSize : 0u);
        const IndexShape s = indexShape(stored, i == 0 ? 4u : layout.keys[0].length);
        // The older rule keeps no reserve: refuse the shapes whose full pages would overflow.
        if (internalKeyOffset(s) + (s.internalCapacity - 1) * s.storedLength > s.pageSize ||
            leafKeyOffset(s) + (s.leafCapacity - 1) * s.storedLength > s.pageSize)
            return "the pages of key " + std::to_string(i) + " would overflow";
        shapes.push_back(s);
        indexPageSize = std::max(indexPageSize, s.pageSize);
    }
    const std::uint32_t pageSize = recordPageSize(layout.maxLength, indexPageSize);
    if (pageSize == 0) return "records above 65536 bytes have no record page size";
    const std::uint32_t room = pageSize - kRecordPageHeader;
    const std::uint32_t budget = layout.fillBytes ? layout.fillBytes : room * 3 / 4;
    if (budget > room) return "fillBytes above P - 32";

    // Records in primary key order.
    auto keyOf = [&](const std::string& r, std::uint32_t k) {
        return reinterpret_cast<const std::uint8_t*>(r.data()) + layout.keys[k].position - 1;
    };
    for (const std::string& r : records) {
        if (r.size() < std::max(layout.minLength, shortest) || r.size() > layout.maxLength)
            return "a record of " + std::to_string(r.size()) + " bytes is outside the lengths";
        if (r.size() + kRecordHeader > room)
            return "a record of " + std::to_string(r.size()) + " bytes does not fit a page";
    }
    const Key& primary = layout.keys[0];
    auto primaryLess = [&](const std::string& a, const std::string& b) {
        return compareUserKeys(keyOf(a, 0), keyOf(b, 0), primary.length, primary.type) < 0;
    };
    std::stable_sort(records.begin(), records.end(), primaryLess);
    for (std::size_t i = 1; i < records.size(); ++i)
        if (!primaryLess(records[i - 1], records[i])) return "two records share a primary key";

    // Record pages: records in order, a page taking records up to the fill budget.
    std::vector<std::vector<std::size_t>> pages;
    std::uint32_t used = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint32_t size = std::uint32_t(records[i].size()) + kRecordHeader;
        if (pages.empty() || (used + size > budget && !pages.back().empty())) {
            pages.emplace_back();
            used = 0;
        }
        pages.back().push_back(i);
        used += size;
    }

    // Addresses: after the header, each record page followed by one free page while some
    // are wanted, then the rest of the free pages, then the index pages.
    std::uint64_t end = hl.headerLength;
    auto allocate = [&] {
        const std::uint64_t a = end;
        end += pageSize;
        return std::uint32_t(a);
    };
    std::vector<std::uint32_t> pageAddress, freePages;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        pageAddress.push_back(allocate());
        if (freePages.size() < layout.freeRecordPages) freePages.push_back(allocate());
    }
    while (freePages.size() < layout.freeRecordPages) freePages.push_back(allocate());

    std::vector<std::uint8_t> file(end, 0);
    std::vector<std::uint32_t> recordAddress(records.size());
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const std::uint32_t a = pageAddress[p];
        std::uint8_t* page = file.data() + a;
        std::uint32_t offset = kRecordPageHeader;
        for (std::size_t i : pages[p]) {
            const std::string& r = records[i];
            storeU32(page + offset, std::uint32_t(r.size()));
            storeU32(page + offset + 4, a);
            std::memcpy(page + offset + kRecordHeader, r.data(), r.size());
            recordAddress[i] = a + offset + kRecordHeader;
            offset += kRecordHeader + std::uint32_t(r.size());
        }
        page_bytes::store(page, 0, kRecordPageKind);
        storeU32(page + 4, std::uint32_t(pages[p].size()));
        storeU32(page + 8, a + kRecordPageHeader + kRecordHeader);
        storeU32(page + 12, recordAddress[pages[p].back()]);
        storeU32(page + 16, pageSize - offset);
        storeU32(page + 20, a + offset);
        storeU32(page + 24, p + 1 < pages.size() ? pageAddress[p + 1] : kNoPage);
        storeU32(page + 28, p > 0 ? pageAddress[p - 1] : kNoPage);
    }
    for (std::size_t f = 0; f < freePages.size(); ++f) {
        std::uint8_t* page = file.data() + freePages[f];
        page_bytes::store(page, 0, kFreeRecordPageKind);
        storeU32(page + 24, f + 1 < freePages.size() ? freePages[f + 1] : 0u);
    }

    // The header.
    auto& h = *reinterpret_cast<IsamHeaderFixed*>(file.data());
    h.headerLength = hl.headerLength;
    h.version = kOlderVersion;
    std::memcpy(h.tag, kIndexedTag, sizeof h.tag);
    h.recordCount = std::uint32_t(records.size());
    h.byteOrder = kByteOrderWord;
    h.perOpenOpenFlags = 1;
    h.pageSize = pageSize;
    h.keyCount = n;
    h.minRecordLength = layout.minLength;
    h.maxRecordLength = layout.maxLength;
    h.shortestRecord = shortest;
    h.keyTableOffset = kKeyTableOffset;
    // The fields whose meaning is the older version's own.
    auto& o = *reinterpret_cast<older::OlderHeaderFixed*>(file.data());
    o.firstFreeRecordPage = freePages.empty() ? 0u : freePages[0];
    o.firstRecordPage = pageAddress.empty() ? 0u : pageAddress[0];
    o.recordPageSize = layout.storedPageSize ? layout.storedPageSize : pageSize;

    // One index per key, built bottom-up from its sorted entries.
    for (std::uint32_t k = 0; k < n; ++k) {
        const Key& key = layout.keys[k];
        const IndexShape& s = shapes[k];
        const std::uint32_t headerOffset = hl.indexHeadersOffset + kIndexHeaderSize * k;
        auto* entry = reinterpret_cast<KeyTableEntry*>(file.data() + kKeyTableOffset) + k;
        entry->indexHeaderOffset = headerOffset;
        entry->keyOffset = std::uint16_t(key.position - 1);
        entry->keyLength = key.length;
        entry->flags = key.duplicates ? kKeyAllowsDuplicates : 0;
        entry->keyType = key.type;

        // Stored key and data item of every entry, in key order.
        struct Entry {
            std::string stored, data;
        };
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < records.size(); ++i) {
            Entry e;
            e.stored.assign(reinterpret_cast<const char*>(keyOf(records[i], k)), key.length);
            if (k == 0) {
                e.data.assign(4, '\0');
                storeU32(e.data.data(), recordAddress[i]);
            } else {
                e.data.assign(reinterpret_cast<const char*>(keyOf(records[i], 0)), primary.length);
            }
            entries.push_back(std::move(e));
        }
        auto userLess = [&](const Entry& a, const Entry& b) {
            return compareUserKeys(reinterpret_cast<const std::uint8_t*>(a.stored.data()),
                                   reinterpret_cast<const std::uint8_t*>(b.stored.data()),
                                   key.length, key.type) < 0;
        };
        // Stable: equal alternate keys keep the primary key order, their order of writing.
        std::stable_sort(entries.begin(), entries.end(), userLess);
        std::uint32_t suffix = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const bool equal = i > 0 && !userLess(entries[i - 1], entries[i]);
            if (equal && !key.duplicates)
                return "two records share the value of key " + std::to_string(k);
            if (!key.duplicates) continue;
            suffix = equal ? suffix + 1 : 0;
            std::uint8_t bytes[4];
            storeSuffix(bytes, suffix);
            entries[i].stored.append(reinterpret_cast<const char*>(bytes), 4);
        }

        auto& ih = *reinterpret_cast<IndexHeader*>(file.data() + headerOffset);
        std::memcpy(ih.tag, kIndexHeaderTag, sizeof ih.tag);
        ih.dataSize = s.dataSize;
        ih.internalMaxKeys = s.internalCapacity - 1;
        ih.internalMinKeys = s.internalCapacity / 2;
        ih.leafMaxKeys = s.leafCapacity - 1;
        ih.leafMinKeys = s.leafCapacity / 2;
        ih.pageSize = s.pageSize;
        ih.flags = key.type | (key.duplicates ? kIndexDuplicates : 0u) | kIndexOlderCapacity;
        ih.storedKeyLength = s.storedLength;
        ih.keyNumber = std::uint8_t(k);
        ih.headerOffset = headerOffset;
        if (entries.empty()) continue;  // a fresh index: its root is made at the first open

        // Splits `count` items into the fewest pages of at most `most`, as even as can be.
        auto spread = [](std::size_t count, std::size_t most) {
            const std::size_t pagesNeeded = (count + most - 1) / most;
            std::vector<std::size_t> sizes(pagesNeeded, count / pagesNeeded);
            for (std::size_t i = 0; i < count % pagesNeeded; ++i) ++sizes[i];
            return sizes;
        };
        auto newIndexPage = [&](std::uint16_t kind) {
            const std::uint32_t a = allocate();
            file.resize(end, 0);
            std::uint8_t* p = file.data() + a;
            setPageKind(p, kind);
            setPageOwnerKey(p, std::uint16_t(k));
            setPageSelfAddress(p, a);
            return a;
        };
        auto linkLevel = [&](const std::vector<std::uint32_t>& level) {
            for (std::size_t i = 0; i < level.size(); ++i) {
                std::uint8_t* p = file.data() + level[i];
                setPagePrevious(p, i > 0 ? level[i - 1] : 0u);
                setPageNext(p, i + 1 < level.size() ? level[i + 1] : 0u);
            }
        };

        // Leaves, then internal levels whose separators are the first keys of their
        // children's subtrees, until one page is left: the root.
        std::vector<std::uint32_t> level;
        std::vector<std::string> firstKeys;
        std::size_t next = 0;
        for (std::size_t count : spread(entries.size(), s.leafCapacity - 1)) {
            const std::uint32_t a = newIndexPage(kLeafPage);
            std::uint8_t* p = file.data() + a;
            setPageKeyCount(p, int(count));
            for (std::size_t i = 0; i < count; ++i) {
                const Entry& e = entries[next + i];
                std::memcpy(p + kIndexPageEntriesOffset + i * s.dataSize, e.data.data(),
                            s.dataSize);
                std::memcpy(p + leafKeyOffset(s) + i * s.storedLength, e.stored.data(),
                            s.storedLength);
            }
            level.push_back(a);
            firstKeys.push_back(entries[next].stored);
            next += count;
        }
        linkLevel(level);
        while (level.size() > 1) {
            std::vector<std::uint32_t> parents;
            std::vector<std::string> parentFirstKeys;
            std::size_t child = 0;
            for (std::size_t children : spread(level.size(), s.internalCapacity)) {
                const std::uint32_t a = newIndexPage(kInternalPage);
                std::uint8_t* p = file.data() + a;
                setPageKeyCount(p, int(children - 1));
                for (std::size_t i = 0; i < children; ++i) {
                    storeU32(p + kIndexPageEntriesOffset + 4 * i, level[child + i]);
                    if (i > 0)
                        std::memcpy(p + internalKeyOffset(s) + (i - 1) * s.storedLength,
                                    firstKeys[child + i].data(), s.storedLength);
                }
                parents.push_back(a);
                parentFirstKeys.push_back(firstKeys[child]);
                child += children;
            }
            linkLevel(parents);
            level = std::move(parents);
            firstKeys = std::move(parentFirstKeys);
        }
        reinterpret_cast<IndexHeader*>(file.data() + headerOffset)->rootAddress = level[0];
    }

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    out.close();
    if (!out) return "cannot write " + path;
    return "";
}

}  // namespace qel::filesys::indexed::testing
