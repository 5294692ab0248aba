// Checks an indexed file of the older version from its bytes alone: the header, the chain of
// record pages and the records in them, the free record pages, and every index against the
// records. An oracle for tests, independent of the library's record and tree code; it reads
// nothing outside the file and follows no link more often than the file has pages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "indexed/btree_page.h"
#include "indexed/indexed_format.h"

namespace qel::filesys::indexed::testing {

namespace older_check {

// The buffer has room for "0x", 16 hex digits and the closing zero.
inline std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Key-table fields (offset, length, duplicates, type) and index-header fields (root, sizes,
// limits) for one key; stored is the length of a key as the leaf holds it, which is four bytes
// longer when duplicates are allowed.
struct KeyInfo {
    std::uint32_t offset = 0, length = 0, stored = 0, dataSize = 0, type = 0;
    bool duplicates = false;
    std::uint32_t root = 0, pageSize = 0, internalMax = 0, leafMax = 0;
};

// The constructor reads the whole file into memory and runs every check at once, so the accessors
// only report the results gathered there.
class OlderFileCheck {
  public:
    explicit OlderFileCheck(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        run();
    }
    const std::string& findings() const { return findings_; }
    bool chainSound() const { return chainSound_; }
    const std::vector<std::string>& records() const { return records_; }

  private:
    void find(std::uint64_t page, const std::string& what) {
        findings_ += "page " + hex(page) + ": " + what + "\n";
    }
    // Compares the size with the remainder instead of adding, so the sum cannot overflow: with a
    // 2048-byte file, offset 2000 and size 100 fail because 100 is more than 48.
    bool inside(std::uint64_t offset, std::uint64_t size) const {
        return offset <= file_.size() && size <= file_.size() - offset;
    }
    // Neither reader checks bounds itself; the walks test offsets with inside() before they read
    // from them.
    std::uint32_t u32(std::uint64_t offset) const { return loadU32(file_.data() + offset); }
    std::uint16_t u16(std::uint64_t offset) const {
        std::uint16_t v;
        std::memcpy(&v, file_.data() + offset, 2);
        return v;
    }
    // Bounds every walk: no chain of pages is longer than the file has pages.
    std::uint64_t pageBound() const { return file_.size() / 1024 + 1; }
    // A 4-byte number key is compared as a loaded 32-bit value first, and any bytes after it (such
    // as a duplicates suffix) are then compared as raw bytes. Every other key is compared byte by
    // byte.
    int compare(const std::uint8_t* a, const std::uint8_t* b, const KeyInfo& key,
                std::uint32_t length) const {
        if (key.type == kKeyTypeNumber && key.length == 4 && length >= 4) {
            const std::uint32_t x = loadU32(a), y = loadU32(b);
            if (x != y) return x < y ? -1 : 1;
            return std::memcmp(a + 4, b + 4, length - 4);
        }
        return std::memcmp(a, b, length);
    }

    // A header that cannot be read stops everything, because the walks need the page size and the
    // keys. The chain walk fills chain_, records_ and addresses_, which the free-list and index
    // checks then use.
    void run() {
        if (!readHeader()) return;
        walkChain();
        walkFreeList();
        for (std::size_t k = 0; k < keys_.size(); ++k) checkIndex(std::uint32_t(k));
    }

    // Returns false only when the later walks could not go on; any other mismatch is recorded as a
    // finding and the check continues.
    bool readHeader() {
        if (!inside(0, sizeof(IsamHeaderFixed))) {
            find(0, "the file is shorter than a header");
            return false;
        }
        const std::uint32_t length = u32(0);
        if (length < sizeof(IsamHeaderFixed) || length % 1024 != 0 || !inside(0, length)) {
            find(0, "header length " + hex(length) + " does not fit the file");
            return false;
        }
        headerLength_ = length;
        if (u32(4) != kOlderVersion) find(0, "version " + hex(u32(4)) + " is not the older one");
        if (std::memcmp(file_.data() + 8, kIndexedTag, 4) != 0) find(0, "tag is not ROQI");
        const std::uint32_t n = u32(88);
        // The key table holds one 16-byte entry per key, and all of it has to lie inside the file.
        if (n < 1 || n > kMaxKeys || !inside(kKeyTableOffset, 16u * n)) {
            find(0, "key count " + std::to_string(n) + " is not valid");
            return false;
        }
        minLength_ = u32(92);
        maxLength_ = u32(96);
        recordCount_ = u32(16);

        // The record page size follows from the longest record and the file's page size.
        const std::uint32_t filePage = u32(84);
        // With a longest record of 100 and a file page of 1024, the rule gives 4096, and with a
        // file page of 8192 it gives 8192. Any length from 16353 to 65536 gives 65568, and longer
        // records leave the rule at 0.
        std::uint32_t rule = 0;
        if (maxLength_ <= 4064)
            rule = filePage < 4096 ? 4096 : filePage;
        else if (maxLength_ <= 16352)
            rule = filePage < 16384 ? 16384 : filePage;
        else if (maxLength_ <= 65536)
            rule = 65568;
        pageSize_ = u32(124);
        if (rule == 0)
            find(0, "maximum record length " + std::to_string(maxLength_) + " is above 65536");
        if (pageSize_ != rule)
            find(0, "record page size " + std::to_string(pageSize_) + ", the rule gives " +
                        std::to_string(rule));
        if (filePage != rule)
            find(0, "file page size " + std::to_string(filePage) +
                        " differs from the record page size");
        // A page size outside 1 KiB to 1 MiB ends the check here, so no walk ever steps by it.
        if (pageSize_ < 1024 || pageSize_ > (1u << 20)) return false;

        // Each entry holds the index header's address at +0, the key offset at +8, the length at
        // +10, the flags at +12 and the type byte at +14.
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint64_t e = kKeyTableOffset + 16u * k;
            KeyInfo key;
            key.offset = u16(e + 8);
            key.length = u16(e + 10);
            key.duplicates = (u16(e + 12) & kKeyAllowsDuplicates) != 0;
            key.type = file_[e + 14];
            const std::uint32_t ih = u32(e);
            if (!inside(ih, kIndexHeaderSize) || ih + kIndexHeaderSize > headerLength_ ||
                std::memcmp(file_.data() + ih, kIndexHeaderTag, 8) != 0) {
                find(0, "index header of key " + std::to_string(k) + " is missing");
                return false;
            }
            key.root = u32(ih + 12);
            key.dataSize = u32(ih + 20);
            key.internalMax = u32(ih + 24);
            key.leafMax = u32(ih + 32);
            key.pageSize = u32(ih + 56);
            key.stored = u32(ih + 64);
            const std::uint32_t flags = u32(ih + 60);
            if (!(flags & kIndexOlderCapacity))
                find(0, "index header of key " + std::to_string(k) + " lacks the older rule");
            // For the primary key, dataSize is 4, because a leaf entry points at the record. An
            // alternate key carries the primary key's value instead: with a primary of length 8,
            // an alternate of 4 with duplicates needs stored 8 and dataSize 8.
            if (key.length < 1 || key.stored != key.length + (key.duplicates ? 4u : 0u) ||
                key.dataSize != (k == 0          ? 4u
                                 : keys_.empty() ? key.length
                                                 : keys_[0].length) ||
                key.pageSize > pageSize_) {
                find(0, "index header of key " + std::to_string(k) + " is not consistent");
                return false;
            }
            keys_.push_back(key);
        }
        return true;
    }

    // A first page of 0 means no record pages and becomes the end marker 0xFFFFFFFF. previous
    // starts at that marker, and the first page's previous link must hold it.
    void walkChain() {
        const std::uint32_t first = u32(24);
        std::uint32_t previous = 0xFFFFFFFFu;
        std::uint32_t at = first == 0 ? 0xFFFFFFFFu : first;
        std::vector<std::uint8_t> lastKey;
        std::uint32_t count = 0;
        for (std::uint64_t steps = 0; at != 0xFFFFFFFFu; ++steps) {
            // A bad link is reported against the page that holds it, or against the header (page
            // 0) for the first link.
            const std::uint32_t from = previous == 0xFFFFFFFFu ? 0u : previous;
            if (steps > pageBound()) {
                find(from, "the record page chain does not end");
                chainSound_ = false;
                break;
            }
            if (at < headerLength_ || !inside(at, pageSize_)) {
                find(from, "next record page " + hex(at) + " lies outside the file");
                chainSound_ = false;
                break;
            }
            if (!chain_.insert(at).second) {
                find(from, "next record page " + hex(at) + " closes a loop in the chain");
                chainSound_ = false;
                break;
            }
            if (u16(at) != 4) {
                find(at, "kind " + std::to_string(u16(at)) + " in the record page chain");
                chainSound_ = false;
                break;
            }
            // A wrong previous link is only recorded, and the walk goes on, because the next link
            // can still be followed.
            if (u32(at + 28) != previous) {
                find(at, "previous link " + hex(u32(at + 28)) + " does not name " +
                             (previous == 0xFFFFFFFFu ? std::string("-1") : hex(previous)) +
                             ", the page before it");
                chainSound_ = false;
            }
            count += checkRecordPage(at, lastKey);
            previous = at;
            at = u32(at + 24);
        }
        if (count != recordCount_)
            find(0, "record count " + std::to_string(recordCount_) + ", the pages hold " +
                        std::to_string(count));
    }

    // Checks one record page and collects its records; returns how many it holds.
    std::uint32_t checkRecordPage(std::uint32_t a, std::vector<std::uint8_t>& lastKey) {
        const std::uint32_t count = u32(a + 4);
        std::uint32_t offset = 32, last = 0, held = 0;
        bool sound = true;
        if (count == 0) {
            find(a, "an empty record page in the chain");
            sound = false;
        }
        for (; held < count; ++held) {
            if (offset + 8 > pageSize_) {
                find(a, "record " + std::to_string(held) + " starts beyond the page");
                sound = false;
                break;
            }
            const std::uint32_t length = u32(a + offset);
            const std::uint32_t page = u32(a + offset + 4);
            // The record has to fit in what is left of the page after its 8-byte prefix: with a
            // 4096-byte page and offset 32, its data sits at a+40, and a 100-byte record moves the
            // offset on to 140.
            if (length < minLength_ || length > maxLength_ || length > pageSize_ - offset - 8) {
                find(a, "record " + std::to_string(held) + " has length " + std::to_string(length));
                sound = false;
                break;
            }
            if (page != a) {
                find(a, "record " + std::to_string(held) + " names page " + hex(page));
                sound = false;
            }
            last = a + offset + 8;
            const std::uint8_t* data = file_.data() + last;
            const KeyInfo& primary = keys_[0];
            if (primary.offset + primary.length > length) {
                find(a, "record " + std::to_string(held) + " ends before its primary key");
                sound = false;
            } else {
                const std::uint8_t* key = data + primary.offset;
                // lastKey is carried from one page to the next, so primary keys have to rise
                // strictly across the whole chain, not only within a page.
                if (!lastKey.empty() &&
                    compare(lastKey.data(), key, primary, primary.length) >= 0) {
                    find(a, "record " + std::to_string(held) + " is not above the one before");
                    sound = false;
                }
                lastKey.assign(key, key + primary.length);
            }
            // Records are collected even from unsound pages, so addresses_ and records_ stay one
            // for one.
            addresses_.push_back(last);
            records_.emplace_back(reinterpret_cast<const char*>(data), length);
            offset += 8 + length;
        }
        const std::uint32_t used = offset - 32;
        // The header fields are checked only when all the records the page claims were read. For
        // example, records of 100 and 200 on a 4096-byte page give used 316, 3748 free bytes and
        // an end at a+348.
        if (held == count) {
            if (u32(a + 8) != a + 40) find(a, "first record address " + hex(u32(a + 8)));
            if (count > 0 && u32(a + 12) != last)
                find(a, "last record address " + hex(u32(a + 12)) + ", not " + hex(last));
            if (u32(a + 16) != pageSize_ - 32 - used)
                find(a, "free bytes " + std::to_string(u32(a + 16)) + ", not " +
                            std::to_string(pageSize_ - 32 - used));
            if (u32(a + 20) != a + offset)
                find(a, "end of used space " + hex(u32(a + 20)) + ", not " + hex(a + offset));
        }
        if (!sound) chainSound_ = false;
        return held;
    }

    // The free list starts at header offset 20 and ends at 0, not at 0xFFFFFFFF like the chain.
    // Every problem except a wrong kind ends the walk, since the next link can no longer be
    // trusted.
    void walkFreeList() {
        std::set<std::uint32_t> seen;
        std::uint32_t from = 0;
        for (std::uint32_t at = u32(20); at != 0; at = u32(at + 24)) {
            if (seen.size() > pageBound()) {
                find(from, "the free record page list does not end");
                return;
            }
            if (at < headerLength_ || !inside(at, pageSize_)) {
                find(from, "next free record page " + hex(at) + " lies outside the file");
                return;
            }
            if (!seen.insert(at).second) {
                find(from, "next free record page " + hex(at) + " closes a loop");
                return;
            }
            // A page that is both free and in the record chain is reported once, and the walk
            // stops there.
            if (chain_.count(at)) {
                find(at, "on the free record page list and in the record page chain");
                return;
            }
            if (u16(at) != 8) find(at, "free record page of kind " + std::to_string(u16(at)));
            from = at;
        }
    }

    // Walks the leaves of index k in order and compares their entries with the records.
    void checkIndex(std::uint32_t k) {
        const KeyInfo& key = keys_[k];
        const std::string name = "key " + std::to_string(k);
        // A root of 0 is valid only for an index of a file that holds no records.
        if (key.root == 0) {
            if (!records_.empty()) find(0, name + " has no root but the file holds records");
            return;
        }
        // Down the first children to the leftmost leaf.
        std::uint32_t at = key.root;
        // At most ten internal levels are followed. Each page must name its own address, which
        // catches links that land inside some other page.
        for (int depth = 0;; ++depth) {
            if (depth > 10 || at < headerLength_ || !inside(at, key.pageSize) ||
                pageSelfAddress(file_.data() + at) != at) {
                find(at, name + ": descent reaches no valid page");
                return;
            }
            if (pageKind(file_.data() + at) == kLeafPage) break;
            if (pageKind(file_.data() + at) != kInternalPage) {
                find(at, name + ": page of kind " + std::to_string(pageKind(file_.data() + at)));
                return;
            }
            at = u32(at + kIndexPageEntriesOffset);
        }

        // A leaf holds leafMax + 2 data slots of dataSize bytes each, followed by the keys of
        // stored bytes each.
        const std::uint32_t keyArray = kIndexPageEntriesOffset + (key.leafMax + 2) * key.dataSize;
        const KeyInfo& primary = keys_[0];
        // Maps each primary key value to its record, leaving out records too short to hold the
        // key; the entries of every index are looked up through this map.
        std::map<std::string, std::size_t> byPrimary;
        for (std::size_t r = 0; r < records_.size(); ++r)
            if (primary.offset + primary.length <= records_[r].size())
                byPrimary[records_[r].substr(primary.offset, primary.length)] = r;
        std::set<std::string> matched;
        std::vector<std::uint8_t> lastKey;
        std::set<std::uint32_t> seen;
        std::uint32_t entries = 0, previous = 0;
        // Leaves are followed through their next links until a link of 0. Each leaf's previous
        // link must name the leaf just visited, which is 0 for the leftmost one.
        for (; at != 0; previous = at, at = pageNext(file_.data() + at)) {
            if (at < headerLength_ || !inside(at, key.pageSize) || !seen.insert(at).second ||
                seen.size() > pageBound()) {
                find(previous, name + ": next leaf " + hex(at) + " is outside or seen before");
                break;
            }
            const std::uint8_t* page = file_.data() + at;
            const int count = pageKeyCount(page);
            if (pageKind(page) != kLeafPage || pageSelfAddress(page) != at ||
                pagePrevious(page) != previous || count < 0 || std::uint32_t(count) > key.leafMax ||
                keyArray + std::uint64_t(count) * key.stored > key.pageSize) {
                find(at, name + ": leaf header is wrong (kind, address, link or count)");
                break;
            }
            for (int i = 0; i < count; ++i, ++entries) {
                const std::uint8_t* stored = page + keyArray + i * key.stored;
                const std::uint8_t* data = page + kIndexPageEntriesOffset + i * key.dataSize;
                // The whole stored key is compared, duplicates suffix included, so equal alternate
                // values must still rise strictly.
                if (!lastKey.empty() && compare(lastKey.data(), stored, key, key.stored) >= 0)
                    find(at,
                         name + ": entry " + std::to_string(i) + " is not above the one before");
                lastKey.assign(stored, stored + key.stored);
                checkEntry(k, at, i, stored, data, byPrimary, matched);
            }
        }
        if (entries != records_.size())
            find(0, name + " has " + std::to_string(entries) + " entries for " +
                        std::to_string(records_.size()) + " records");
    }

    // A primary entry's data is the record's address, and its stored key is the primary value. An
    // alternate entry's data is the primary value, which then has to match its own key bytes in
    // that record. matched is shared across one index, so naming the same record twice is caught.
    void checkEntry(std::uint32_t k, std::uint32_t page, int i, const std::uint8_t* stored,
                    const std::uint8_t* data, const std::map<std::string, std::size_t>& byPrimary,
                    std::set<std::string>& matched) {
        const KeyInfo& key = keys_[k];
        const KeyInfo& primary = keys_[0];
        const std::string where = "key " + std::to_string(k) + " entry " + std::to_string(i);
        const std::string user(reinterpret_cast<const char*>(stored), key.length);
        const std::string primaryValue =
            k == 0 ? user : std::string(reinterpret_cast<const char*>(data), primary.length);
        auto it = byPrimary.find(primaryValue);
        if (it == byPrimary.end()) {
            find(page, where + " names no record");
            return;
        }
        const std::string& record = records_[it->second];
        if (!matched.insert(primaryValue).second) find(page, where + " names a record again");
        if (k == 0) {
            const std::uint32_t address = addresses_[it->second];
            if (loadU32(data) != address)
                find(page, where + " points at " + hex(loadU32(data)) + ", the record is at " +
                               hex(address));
        } else if (key.offset + key.length > record.size() ||
                   record.compare(key.offset, key.length, user) != 0) {
            find(page, where + " does not carry the record's key value");
        }
    }

    std::vector<std::uint8_t> file_;
    std::string findings_;
    // Becomes false once any record page link or record page is unsound; olderRecords uses it to
    // decide whether records_ can be trusted.
    bool chainSound_ = true;
    std::uint32_t headerLength_ = 0, pageSize_ = 0, minLength_ = 0, maxLength_ = 0;
    std::uint32_t recordCount_ = 0;
    std::vector<KeyInfo> keys_;
    std::set<std::uint32_t> chain_;
    std::vector<std::string> records_;
    std::vector<std::uint32_t> addresses_;  // of records_, one for one
};

}  // namespace older_check

// Checks an older-version file; findings one a line ("page 0x...: what is wrong"),
// empty when sound. Bounded on damaged files (no endless walk, no read outside the file).
inline std::string checkOlderFile(const std::string& path) {
    return older_check::OlderFileCheck(path).findings();
}

// The records in record-page chain order (empty on a damaged file).
inline std::vector<std::string> olderRecords(const std::string& path) {
    older_check::OlderFileCheck check(path);
    // Any finding at all, not only one about the chain, gives an empty result.
    if (!check.chainSound() || !check.findings().empty()) return {};
    return check.records();
}

}  // namespace qel::filesys::indexed::testing
