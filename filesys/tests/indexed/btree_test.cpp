/*
 * Tests the B-tree index over a page file held in memory. The tests cover how the header sizes its
 * pages, node splits, borrows and merges, search conditions, duplicate keys told apart by
 * suffixes, positions left after deletes, detection of damaged pages and headers, the page cache
 * and the consistency check. Each test builds a header with createIndexHeader, opens a Btree on a
 * MemoryPageFile, and reads the header's root address back only after close, which stores it. A
 * parameterised test runs random operations against a std::map model, including positions between
 * entries after deletes. The check tests damage a tree that is already written, then reopen it for
 * input so check() reads the changed bytes.
 */
#include "indexed/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace qel::filesys::indexed {
namespace {

using enum IndexResult;
namespace cond = search_condition;

// A file in memory with the free page list of an indexed file; counts its page traffic.
class MemoryPageFile : public PageFile {
  public:
    // The first headerLength bytes stand for the file's own header, so the first allocated page
    // starts at that offset (2048 by default). Page scans later in the file rely on this.
    explicit MemoryPageFile(std::uint32_t pageSize, std::uint32_t headerLength = 2048)
        : pageSize_(pageSize), bytes_(headerLength, 0) {}

    int readPage(std::uint32_t address, std::span<std::uint8_t> page) override {
        ++reads;
        // A read past the end fails with 1. Widening to 64 bits keeps an address near the top of
        // the 32-bit range from wrapping past the size test.
        if (std::uint64_t(address) + page.size() > bytes_.size()) return 1;
        std::memcpy(page.data(), bytes_.data() + address, page.size());
        return 0;
    }
    int writePage(std::uint32_t address, std::span<const std::uint8_t> page) override {
        ++writes;
        // writes is counted before the read-only test, so refused writes still show in the page
        // traffic.
        if (readOnly) return 1;
        if (std::uint64_t(address) + page.size() > bytes_.size())
            bytes_.resize(address + page.size());
        std::memcpy(bytes_.data() + address, page.data(), page.size());
        return 0;
    }
    int allocatePage(std::uint32_t& address) override {
        // Pops the head of the free page list. Each free page keeps the next free address 4 bytes
        // in, where freePage put it; reused counts these so a test can see that freed pages come
        // back.
        if (firstFreePage != 0) {
            address = firstFreePage;
            firstFreePage = loadU32(bytes_.data() + address + 4);
            ++reused;
            return 0;
        }
        address = std::uint32_t(bytes_.size());
        // In read-only mode the address of the would-be new page is still returned, but with
        // status 1 and no growth.
        if (readOnly) return 1;
        bytes_.resize(bytes_.size() + pageSize_, 0);
        return 0;
    }
    int freePage(std::uint32_t address) override {
        // Writes a free header (free flag, page size, next link) over the start of the page and
        // pushes the page on the list. The check and the tests walk the list by the link at offset
        // 4.
        FreeHeader h{};
        h.flags = kSlotFree;
        putU24(h.size, pageSize_);
        h.nextAddress = firstFreePage;
        std::memcpy(bytes_.data() + address, &h, sizeof h);
        firstFreePage = address;
        return 0;
    }
    std::uint64_t sizeInBytes() override { return bytes_.size(); }

    std::vector<std::uint8_t>& bytes() { return bytes_; }

    std::uint32_t firstFreePage = 0;
    bool readOnly = false;
    int reads = 0, writes = 0, reused = 0;

  private:
    std::uint32_t pageSize_;
    std::vector<std::uint8_t> bytes_;
};

// Ten-digit zero-padded decimal, so byte order equals numeric order. For example 7 becomes
// "0000000007".
std::string key10(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%010d", n);
    return std::string(text, 10);
}

const std::uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

std::string entryKey(const IndexEntry& e, std::uint32_t length) {
    return std::string(reinterpret_cast<const char*>(e.key), length);
}

std::uint32_t dataOf(const IndexEntry& e) {
    return loadU32(e.data);
}

// Reads the 4-byte duplicate suffix after the user key, most significant byte first, so suffixes
// order like the numbers they hold.
std::uint32_t suffixOf(const IndexEntry& e, std::uint32_t keyLength) {
    const std::uint8_t* s = e.key + keyLength;
    return std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 | std::uint32_t(s[2]) << 8 | s[3];
}

// The check's findings, one a line, for a failure message.
std::string describe(const std::vector<CheckFinding>& findings) {
    std::string text;
    for (const CheckFinding& f : findings)
        text += "page " + std::to_string(f.page) + ": " + f.problem + "\n";
    return text;
}

// One index over a memory file.
struct Fixture {
    Fixture(std::uint32_t keyLength, bool duplicates, std::uint32_t keyType = 0,
            std::uint32_t dataSize = 4, std::uint32_t filePageSize = 0)
        : file(1) {
        // The top half of the option carries the key number (3 here); the split test finds it
        // again in byte 6 of a page.
        const std::uint32_t option = keyType | (duplicates ? kCreateDuplicates : 0) | (3u << 16);
        // 368 becomes the header's headerOffset. The returned size is the page size chosen for the
        // key and data lengths.
        const std::uint32_t pageSize =
            Btree::createIndexHeader(&header, option, keyLength, dataSize, 368);
        // A nonzero filePageSize lets the small-page tests use 1024-byte pages in the file; those
        // tests also overwrite header.pageSize before the first open.
        this->filePageSize = filePageSize ? filePageSize : pageSize;
        // file was first built with a dummy page size, because the real size is known only after
        // createIndexHeader.
        file = MemoryPageFile(this->filePageSize);
        this->duplicates = duplicates;
        this->keyType = keyType;
    }
    IndexResult open(bool writable = true) {
        const std::uint32_t option =
            keyType | (duplicates ? kOpenDuplicates : 0) | (writable ? kOpenWritable : 0);
        // Opens from the in-memory header, so a reopen after close sees the root address and other
        // fields that close stored there.
        return tree.open(header, file, filePageSize, option, false);
    }
    // field selects what is read from the file's bytes at address: 0 the page kind, 1 the key
    // count, anything else the self address stored in the page.
    std::uint32_t pageAt(std::uint32_t address, int field) {
        const std::uint8_t* page = file.bytes().data() + address;
        switch (field) {
            case 0:
                return pageKind(page);
            case 1:
                return std::uint32_t(pageKeyCount(page));
            default:
                return pageSelfAddress(page);
        }
    }

    IndexHeader header{};
    MemoryPageFile file;
    Btree tree;
    std::uint32_t filePageSize = 0;
    bool duplicates = false;
    std::uint32_t keyType = 0;
};

TEST(BtreeHeader, PageSizeAndCapacitiesFollowTheKeyAndDataSizes) {
    struct Case {
        std::uint32_t keyLength, dataSize, option, pageSize, internalMax, leafMax;
    } cases[] = {
        {10, 4, 0, 4096, 288, 288},  // (4096-20)/14 - 2 = 289 entries
        {8, 8, 0, 4096, 336, 250},   // internal entries of 12 bytes, leaf entries of 16
        {255, 255, kCreateDuplicates, 32768, 120, 60},  // 16384 would keep only 14 a leaf
        {10, 4, kCreateOlderCapacity, 4096, 290, 290},  // no reserve of 2: 291 entries
    };
    for (const Case& c : cases) {
        IndexHeader h{};
        EXPECT_EQ(
            Btree::createIndexHeader(&h, c.option | (7u << 16), c.keyLength, c.dataSize, 1234),
            c.pageSize);
        EXPECT_EQ(h.pageSize, c.pageSize);
        EXPECT_EQ(h.internalMaxKeys, c.internalMax) << c.keyLength;
        EXPECT_EQ(h.leafMaxKeys, c.leafMax) << c.keyLength;
        // Minimums are half the maximum rounded up; for example (288 + 1) / 2 = 144.
        EXPECT_EQ(h.internalMinKeys, (c.internalMax + 1) / 2);
        EXPECT_EQ(h.leafMinKeys, (c.leafMax + 1) / 2);
        EXPECT_EQ(h.headerOffset, 1234u);
        EXPECT_EQ(h.keyNumber, 7);
        EXPECT_EQ(h.rootAddress, 0u);
        EXPECT_EQ(std::memcmp(h.tag, "ROQ_FILX", 8), 0);
        // With duplicates each stored key carries a 4-byte suffix; for example 255 + 4 = 259
        // bytes.
        EXPECT_EQ(h.storedKeyLength, c.keyLength + ((c.option & kCreateDuplicates) ? 4u : 0u));
    }
    IndexHeader h{};
    EXPECT_EQ(Btree::createIndexHeader(nullptr, 0, 10, 4, 0), 996u);
    // Key lengths above 255 and data sizes of 0 or above 255 are refused with a page size of 0.
    EXPECT_EQ(Btree::createIndexHeader(&h, 0, 256, 4, 0), 0u);
    EXPECT_EQ(Btree::createIndexHeader(&h, 0, 10, 0, 0), 0u);
    EXPECT_EQ(Btree::createIndexHeader(&h, 0, 10, 256, 0), 0u);
}

TEST(Btree, FullRootLeafSplitsIntoTwoLeavesUnderANewRoot) {
    Fixture f(10, false);
    ASSERT_EQ(f.open(), kOk);
    const std::uint32_t firstRoot = f.tree.rootAddress();
    // 288 keys fill the root leaf exactly (leafMaxKeys for a 10-byte key and 4-byte data), so the
    // root does not change yet.
    for (int i = 1; i <= 288; ++i) {
        std::uint32_t data = i;
        ASSERT_EQ(f.tree.insert(bytes(key10(i)), reinterpret_cast<std::uint8_t*>(&data)), kOk);
    }
    EXPECT_EQ(f.tree.rootAddress(), firstRoot);
    std::uint32_t data = 289;
    ASSERT_EQ(f.tree.insert(bytes(key10(289)), reinterpret_cast<std::uint8_t*>(&data)), kOk);
    // The 289th key splits the leaf, and a new internal root is allocated above both halves.
    ASSERT_NE(f.tree.rootAddress(), firstRoot);
    ASSERT_EQ(f.tree.close(), kOk);

    const std::uint32_t root = f.header.rootAddress;
    EXPECT_EQ(f.pageAt(root, 0), kInternalPage);
    EXPECT_EQ(f.pageAt(root, 1), 1u);
    EXPECT_EQ(f.pageAt(root, 2), root);
    EXPECT_EQ(f.pageAt(firstRoot, 0), kLeafPage);
    // The split keeps 144 entries on the left, in the old root page, and moves 145 to the new
    // right leaf; 144 + 145 = 289.
    EXPECT_EQ(f.pageAt(firstRoot, 1), 144u);
    // A leaf's next link lies 16 bytes in and its previous link 12 bytes in. The right leaf must
    // point back to the old root page.
    const std::uint32_t right = loadU32(f.file.bytes().data() + firstRoot + 16);
    EXPECT_EQ(f.pageAt(right, 1), 145u);
    EXPECT_EQ(loadU32(f.file.bytes().data() + right + 12), firstRoot);
    // The separator is the new leaf's first key; pages carry the owner key number.
    const std::uint32_t separatorAt =
        root + f.header.internalMaxKeys * 0 + 24 + 4 * (f.header.internalMaxKeys + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.file.bytes().data() + separatorAt), 10),
              key10(145));
    EXPECT_EQ(f.file.bytes()[root + 6], 3);

    // Reopened from the file, it reads in order both ways.
    ASSERT_EQ(f.open(false), kOk);
    IndexEntry e;
    int n = 0;
    // Reading forward must give keys 1..289 with data equal to the key. Reading back from the last
    // entry must step over the same 289 entries, bringing n back to 0.
    for (IndexResult rc = f.tree.first(e); rc == kOk; rc = f.tree.next(e)) {
        ++n;
        EXPECT_EQ(entryKey(e, 10), key10(n));
        EXPECT_EQ(dataOf(e), std::uint32_t(n));
    }
    EXPECT_EQ(n, 289);
    for (IndexResult rc = f.tree.last(e); rc == kOk; rc = f.tree.previous(e)) --n;
    EXPECT_EQ(n, 0);
}

TEST(Btree, SearchConditionsAtTheEndsAndBetweenKeys) {
    Fixture f(10, false);
    ASSERT_EQ(f.open(), kOk);
    IndexEntry e;
    EXPECT_EQ(f.tree.search(bytes(key10(5)), cond::kEqual, e), kNoMatch);  // empty index
    EXPECT_EQ(f.tree.first(e), kEndOfIndex);
    // 100 keys, 10 to 1000 in steps of 10, so every key ending in 5 falls between two entries or
    // outside the range.
    for (int i = 10; i <= 1000; i += 10) {
        std::uint32_t data = i;
        ASSERT_EQ(f.tree.insert(bytes(key10(i)), reinterpret_cast<std::uint8_t*>(&data)), kOk);
    }
    struct Case {
        int key, condition;
        IndexResult result;
        int found;
    } cases[] = {
        {5, cond::kLess, kNoPrevious, 0},
        {5, cond::kLessOrEqual, kNoPrevious, 0},
        {5, cond::kGreater, kOk, 10},
        {1005, cond::kGreater, kNoMatch, 0},
        {1005, cond::kGreaterOrEqual, kNoMatch, 0},
        {1000, cond::kGreater, kNoMatch, 0},
        {1005, cond::kLess, kOk, 1000},
        {500, cond::kEqual, kOk, 500},
        {505, cond::kEqual, kNoMatch, 0},
        {505, cond::kGreaterOrEqual, kOk, 510},
        {500, cond::kGreaterOrEqual, kOk, 500},
        {500, cond::kGreater, kOk, 510},
        {505, cond::kLessOrEqual, kOk, 500},
        {500, cond::kLessOrEqual, kOk, 500},
        {500, cond::kLess, kOk, 490},
        {10, cond::kLess, kNoPrevious, 0},
    };
    for (const Case& c : cases) {
        const IndexResult rc = f.tree.search(bytes(key10(c.key)), c.condition, e);
        EXPECT_EQ(rc, c.result) << c.key << " condition " << c.condition;
        if (rc == kOk) {
            EXPECT_EQ(entryKey(e, 10), key10(c.found)) << c.key;
        } else {
            // After any failed search the tree holds no position, so next reports kNoPosition
            // rather than continuing from an earlier entry.
            EXPECT_EQ(f.tree.next(e), kNoPosition) << "a failed search leaves no position";
        }
    }
}

TEST(Btree, DuplicatesTakeSuffixesInInsertionOrder) {
    Fixture f(6, true);
    ASSERT_EQ(f.open(), kOk);
    const std::string k = "AAAAAA";
    for (std::uint32_t i = 0; i < 3; ++i) {
        bool dup = false;
        // dup is set on every insert after the first, because an equal user key already exists.
        ASSERT_EQ(f.tree.insert(bytes(k), reinterpret_cast<std::uint8_t*>(&i), &dup), kOk);
        EXPECT_EQ(dup, i > 0);
    }
    IndexEntry e;
    bool follows = false;
    // follows reports whether more entries with the same user key come after the one found, like
    // duplicatesFollow.
    ASSERT_EQ(f.tree.search(bytes(k), cond::kEqual, e, &follows), kOk);
    EXPECT_TRUE(follows);
    EXPECT_EQ(suffixOf(e, 6), 0u);
    EXPECT_TRUE(f.tree.duplicatesFollow());
    ASSERT_EQ(f.tree.next(e), kOk);
    EXPECT_EQ(suffixOf(e, 6), 1u);
    EXPECT_TRUE(f.tree.duplicatesFollow());
    ASSERT_EQ(f.tree.next(e), kOk);
    EXPECT_EQ(suffixOf(e, 6), 2u);
    EXPECT_FALSE(f.tree.duplicatesFollow());

    // With the first of the equal keys deleted, a new one still goes after the others and
    // is reported as a duplicate.
    std::uint32_t zero = 0;
    // findExact matches the user key and the data together, which picks out the entry with suffix
    // 0.
    ASSERT_EQ(f.tree.findExact(bytes(k), reinterpret_cast<std::uint8_t*>(&zero), e), kOk);
    ASSERT_EQ(f.tree.deleteCurrent(), kOk);
    bool dup = false;
    std::uint32_t nine = 9;
    ASSERT_EQ(f.tree.insert(bytes(k), reinterpret_cast<std::uint8_t*>(&nine), &dup), kOk);
    EXPECT_TRUE(dup);
    ASSERT_EQ(f.tree.last(e), kOk);
    EXPECT_EQ(dataOf(e), 9u);
    // The new suffix is one above the highest in use (2), not the freed 0, so insertion order is
    // kept.
    EXPECT_EQ(suffixOf(e, 6), 3u);
    // The suffix counts with the exact condition.
    std::uint8_t stored[10];
    std::memcpy(stored, k.data(), 6);
    const std::uint8_t suffix2[4] = {0, 0, 0, 2};
    std::memcpy(stored + 6, suffix2, 4);
    // kExactSuffix compares the full stored key including the suffix bytes, so the search lands on
    // suffix 2 alone.
    ASSERT_EQ(f.tree.search(stored, cond::kEqual | cond::kExactSuffix, e), kOk);
    EXPECT_EQ(dataOf(e), 2u);
}

TEST(Btree, SuffixesNearTheirEndAreRenumbered) {
    Fixture f(4, true);
    ASSERT_EQ(f.open(), kOk);
    const std::string k = "KKKK";
    // Enough equal keys to fill several leaves, so renumbering crosses leaves.
    const std::uint32_t n = f.header.leafMaxKeys * 2 + 5;
    for (std::uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(f.tree.insert(bytes(k), reinterpret_cast<std::uint8_t*>(&i)), kOk);
    std::uint32_t lastData = n - 1;
    IndexEntry e;
    ASSERT_EQ(f.tree.findExact(bytes(k), reinterpret_cast<std::uint8_t*>(&lastData), e), kOk);
    // Push the highest suffix to the limit, as a file written for a long time would have.
    std::uint8_t* suffix = const_cast<std::uint8_t*>(e.key) + 4;
    suffix[0] = suffix[1] = suffix[2] = 0xFF;
    suffix[3] = 0xF0;
    std::uint32_t data = n;
    bool dup = false;
    // With the top suffix near the 32-bit limit, the insert renumbers the run of equal keys
    // instead of overflowing.
    ASSERT_EQ(f.tree.insert(bytes(k), reinterpret_cast<std::uint8_t*>(&data), &dup), kOk);
    EXPECT_TRUE(dup);
    std::uint32_t expected = 0;
    // After renumbering, suffixes run 0..n in insertion order, and each entry's suffix equals its
    // data.
    for (IndexResult rc = f.tree.first(e); rc == kOk; rc = f.tree.next(e), ++expected) {
        EXPECT_EQ(dataOf(e), expected);
        EXPECT_EQ(suffixOf(e, 4), expected);
    }
    EXPECT_EQ(expected, n + 1);
    // Every entry is still found through the separators.
    for (std::uint32_t i = 0; i <= n; ++i) {
        std::uint8_t stored[8] = {'K',
                                  'K',
                                  'K',
                                  'K',
                                  std::uint8_t(i >> 24),
                                  std::uint8_t(i >> 16),
                                  std::uint8_t(i >> 8),
                                  std::uint8_t(i)};
        // An exact-suffix search descends through the separators. It would miss an entry whose
        // separator still held an old suffix.
        ASSERT_EQ(f.tree.search(stored, cond::kEqual | cond::kExactSuffix, e), kOk) << i;
        EXPECT_EQ(dataOf(e), i);
    }
}

TEST(Btree, DeletingTheOnlyEntryLeavesAnEmptyRootAndBeforeFirst) {
    Fixture f(10, false);
    ASSERT_EQ(f.open(), kOk);
    std::uint32_t data = 1;
    ASSERT_EQ(f.tree.insert(bytes(key10(1)), reinterpret_cast<std::uint8_t*>(&data)), kOk);
    ASSERT_EQ(f.tree.deleteCurrent(), kOk);
    // After a delete the position lies between entries, so a second delete has no current entry to
    // remove.
    EXPECT_EQ(f.tree.deleteCurrent(), kNoPosition);
    IndexEntry e;
    // The index is empty now, so next reports the end rather than no position.
    EXPECT_EQ(f.tree.next(e), kEndOfIndex);
    ASSERT_EQ(f.tree.insert(bytes(key10(2)), reinterpret_cast<std::uint8_t*>(&data)), kOk);
    ASSERT_EQ(f.tree.search(bytes(key10(2)), cond::kEqual, e), kOk);
    ASSERT_EQ(f.tree.deleteCurrent(), kOk);
    ASSERT_EQ(f.tree.insert(bytes(key10(3)), reinterpret_cast<std::uint8_t*>(&data)), kOk);
    // Positioned before the first entry after deleting the first: next gives the new first.
    ASSERT_EQ(f.tree.insert(bytes(key10(1)), reinterpret_cast<std::uint8_t*>(&data)), kOk);
    // Deleting key 1, the first entry, leaves the position before the first entry.
    ASSERT_EQ(f.tree.deleteCurrent(), kOk);
    ASSERT_EQ(f.tree.next(e), kOk);
    EXPECT_EQ(entryKey(e, 10), key10(3));
}

TEST(Btree, NextAndPreviousAfterDeleteGiveTheNeighboursOfTheDeletedEntry) {
    Fixture f(10, false);
    ASSERT_EQ(f.open(), kOk);
    for (std::uint32_t i = 1; i <= 600; ++i)
        ASSERT_EQ(f.tree.insert(bytes(key10(int(i))), reinterpret_cast<std::uint8_t*>(&i)), kOk);
    IndexEntry e;
    // Victims near both ends of the index and around leaf boundaries: the first split left 144
    // keys on the left, so 145 starts the second leaf.
    for (int victim : {300, 1, 600, 145, 150, 289}) {
        ASSERT_EQ(f.tree.search(bytes(key10(victim)), cond::kEqual, e), kOk);
        ASSERT_EQ(f.tree.deleteCurrent(), kOk);
        // current after a delete gives the entry before the gap, or the first entry if the deleted
        // one was first.
        ASSERT_EQ(f.tree.current(e), kOk);
        if (victim == 600) {
            // With the last key gone, the entry below it is now last, so next runs off the end.
            ASSERT_EQ(f.tree.search(bytes(key10(victim)), cond::kLess, e), kOk);
            EXPECT_EQ(f.tree.next(e), kEndOfIndex);
            continue;
        }
        // Removes victim + 1 too, leaving a gap of two keys; next from the gap skips to victim +
        // 2.
        ASSERT_EQ(f.tree.search(bytes(key10(victim)), cond::kGreater, e), kOk);
        ASSERT_EQ(f.tree.deleteCurrent(), kOk);
        ASSERT_EQ(f.tree.next(e), kOk);
        EXPECT_EQ(entryKey(e, 10), key10(victim + 2));
        ASSERT_EQ(f.tree.search(bytes(key10(victim + 2)), cond::kEqual, e), kOk);
        // With victim and victim + 1 gone, previous from victim + 2 lands on victim - 1. For
        // victim 1 there is nothing before, and the position becomes before-first.
        ASSERT_EQ(f.tree.previous(e), victim == 1 ? kNoPrevious : kOk);
        if (victim != 1) {
            EXPECT_EQ(entryKey(e, 10), key10(victim - 1));
        }
        // Before-first has no current entry, so that delete reports kNoPosition.
        ASSERT_EQ(f.tree.deleteCurrent(), victim == 1 ? kNoPosition : kOk);
        // Deleting the entry before the gap: previous gives the one before it, next the
        // one after the gap.
        if (victim == 1) continue;
        ASSERT_EQ(f.tree.previous(e), kOk);
        EXPECT_EQ(entryKey(e, 10), key10(victim - 2));
        ASSERT_EQ(f.tree.next(e), kOk);
        EXPECT_EQ(entryKey(e, 10), key10(victim + 2));
    }
    // Off the front, next starts again at the first entry.
    ASSERT_EQ(f.tree.first(e), kOk);
    const std::string firstKey = entryKey(e, 10);
    // A failed previous at the first entry leaves the position before it, so next returns that
    // same first entry.
    EXPECT_EQ(f.tree.previous(e), kNoPrevious);
    ASSERT_EQ(f.tree.next(e), kOk);
    EXPECT_EQ(entryKey(e, 10), firstKey);
}

TEST(Btree, MergedLeafGoesToTheFreePageListAndIsReused) {
    Fixture f(10, false);
    ASSERT_EQ(f.open(), kOk);
    // 289 keys give two leaves of 144 and 145 under one root, as in the split test.
    for (std::uint32_t i = 1; i <= 289; ++i)
        ASSERT_EQ(f.tree.insert(bytes(key10(int(i))), reinterpret_cast<std::uint8_t*>(&i)), kOk);
    const std::uint32_t root = f.tree.rootAddress();
    IndexEntry e;
    // The left leaf holds 144 = the minimum; one delete underflows it next to a sibling of
    // 145 entries: it borrows one, and both hold the minimum. The next underflow merges.
    ASSERT_EQ(f.tree.search(bytes(key10(1)), cond::kEqual, e), kOk);
    ASSERT_EQ(f.tree.deleteCurrent(), kOk);
    EXPECT_EQ(f.file.firstFreePage, 0u);
    EXPECT_EQ(f.tree.rootAddress(), root);
    ASSERT_EQ(f.tree.search(bytes(key10(289)), cond::kEqual, e), kOk);
    ASSERT_EQ(f.tree.deleteCurrent(), kOk);
    // The right leaf was merged into the left one and freed; the emptied root gave way.
    const std::uint32_t freed = f.file.firstFreePage;
    EXPECT_NE(freed, 0u);
    EXPECT_NE(f.tree.rootAddress(), root);
    ASSERT_EQ(f.tree.close(), kOk);
    // Close did not write the cached copies of freed pages over their free headers.
    for (std::uint32_t page = freed; page != 0; page = loadU32(f.file.bytes().data() + page + 4))
        EXPECT_EQ(f.file.bytes()[page] & kSlotKindMask, kSlotFree) << page;
    ASSERT_EQ(f.open(), kOk);
    int n = 0;
    for (IndexResult rc = f.tree.first(e); rc == kOk; rc = f.tree.next(e)) ++n;
    EXPECT_EQ(n, 287);
    // 300 new keys need new pages, which must come from the free list before the file grows.
    for (std::uint32_t i = 1000; i < 1300; ++i)
        ASSERT_EQ(f.tree.insert(bytes(key10(int(i))), reinterpret_cast<std::uint8_t*>(&i)), kOk);
    EXPECT_GE(f.file.reused, 1);
}

TEST(Btree, DamagedPagesAreReportedNotFollowed) {
    Fixture f(10, false);
    ASSERT_EQ(f.open(), kOk);
    for (std::uint32_t i = 1; i <= 2000; ++i)
        ASSERT_EQ(f.tree.insert(bytes(key10(int(i))), reinterpret_cast<std::uint8_t*>(&i)), kOk);
    ASSERT_EQ(f.tree.close(), kOk);
    const std::vector<std::uint8_t> good = f.file.bytes();
    IndexEntry e;

    // A page whose own address was changed on disk.
    const std::uint32_t root = f.header.rootAddress;
    // The self address lies 8 bytes in; a root whose stored address no longer matches its location
    // makes open fail.
    storeU32(f.file.bytes().data() + root + 8, root + 1);
    ASSERT_EQ(f.open(), kInconsistent);
    f.tree.close();

    // A leaf chain that loops back on itself ends in an error, not in a hang.
    f.file.bytes() = good;
    ASSERT_EQ(f.open(), kOk);
    ASSERT_EQ(f.tree.last(e), kOk);
    std::uint32_t lastLeaf = 0;
    // Scans pages from the end of the 2048-byte file header. The last leaf has no next link
    // (offset 16); the first has no previous link (offset 12).
    for (std::uint32_t a = f.header.pageSize * 0 + 2048; a < good.size(); a += f.filePageSize)
        if (good[a] == kLeafPage && loadU32(good.data() + a + 16) == 0) lastLeaf = a;
    f.tree.close();
    ASSERT_NE(lastLeaf, 0u);
    std::uint32_t firstLeaf = 0;
    for (std::uint32_t a = 2048; a < good.size(); a += f.filePageSize)
        if (good[a] == kLeafPage && loadU32(good.data() + a + 12) == 0) firstLeaf = a;
    // Links the last leaf to the first, so a forward walk comes back to the start.
    storeU32(f.file.bytes().data() + lastLeaf + 16, firstLeaf);
    ASSERT_EQ(f.open(false), kOk);
    IndexResult rc = f.tree.first(e);
    int steps = 0;
    while (rc == kOk && steps < 100000) rc = f.tree.next(e), ++steps;
    EXPECT_EQ(rc, kInconsistent);
    // 1999 nexts reach the last entry, and the 2000th, which enters the looped leaf, already
    // fails; there is no second pass.
    EXPECT_EQ(steps, 2000);
    f.tree.close();

    // Key counts beyond the page are inconsistent, not read.
    f.file.bytes() = good;
    // Overwrites the leaf's first word, where kind and key count are read from, with a value whose
    // count is beyond what the page holds.
    storeU32(f.file.bytes().data() + lastLeaf, 0x7FFF0002);
    ASSERT_EQ(f.open(false), kOk);
    EXPECT_EQ(f.tree.last(e), kInconsistent);
    f.tree.close();

    // A tree deeper than ten levels (a child pointing back up) is inconsistent.
    f.file.bytes() = good;
    // The root's first child address lies 20 bytes in. Pointing it back at the root makes any
    // descent go deeper than ten levels.
    const std::uint32_t rootChild0At = root + 20;
    storeU32(f.file.bytes().data() + rootChild0At, root);
    ASSERT_EQ(f.open(false), kOk);
    EXPECT_EQ(f.tree.first(e), kInconsistent);
    f.tree.close();
}

TEST(Btree, DamagedHeadersAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(IndexHeader&);
    } cases[] = {
        {"leaf maximum beyond the page", [](IndexHeader& h) { h.leafMaxKeys = 100000; }},
        {"minimum too large to merge",
         [](IndexHeader& h) { h.internalMinKeys = h.internalMaxKeys; }},
        {"page size above the file's", [](IndexHeader& h) { h.pageSize *= 2; }},
        {"stored key length beyond the key", [](IndexHeader& h) { h.storedKeyLength = 400; }},
        {"no data", [](IndexHeader& h) { h.dataSize = 0; }},
    };
    // Each damage is applied to a header that a clean open and close left valid, and open must
    // then refuse it.
    for (const Case& c : cases) {
        Fixture f(10, false);
        ASSERT_EQ(f.open(), kOk);
        ASSERT_EQ(f.tree.close(), kOk);
        c.damage(f.header);
        EXPECT_EQ(f.open(), kInconsistent) << c.what;
        f.tree.close();
    }
}

TEST(Btree, CacheKeepsThirtyOnePagesAndWritesOnlyChangedOnes) {
    Fixture f(10, false);
    ASSERT_EQ(f.open(), kOk);
    for (std::uint32_t i = 1; i <= 20000; ++i)
        ASSERT_EQ(f.tree.insert(bytes(key10(int(i))), reinterpret_cast<std::uint8_t*>(&i)), kOk);
    ASSERT_EQ(f.tree.close(), kOk);
    ASSERT_EQ(f.open(), kOk);
    IndexEntry e;
    // Counters are reset after the reopen, so only the in-order scan and the close are measured.
    f.file.reads = f.file.writes = 0;
    // Reading in order reads each page once; nothing changed, nothing is written back.
    int n = 0;
    for (IndexResult rc = f.tree.first(e); rc == kOk; rc = f.tree.next(e)) ++n;
    EXPECT_EQ(n, 20000);
    // Number of pages in the file beyond the 2048-byte header: an in-order scan must read none of
    // them twice.
    const int pages = int(f.file.bytes().size() - 2048) / int(f.filePageSize);
    EXPECT_LE(f.file.reads, pages);
    EXPECT_EQ(f.file.writes, 0);
    // Close writes back what is cached (31 pages at most).
    ASSERT_EQ(f.tree.close(), kOk);
    // After a scan of many more pages than the cache holds, it is full, and close writes exactly
    // PageCache::kSlots pages.
    EXPECT_EQ(f.file.writes, PageCache::kSlots);
}

TEST(Btree, InputOpenOfANewIndexMakesItsRootInMemory) {
    Fixture f(10, false);
    // The file cannot grow, so the root must live in memory only.
    f.file.readOnly = true;
    ASSERT_EQ(f.open(false), kOk);
    IndexEntry e;
    EXPECT_EQ(f.tree.first(e), kEndOfIndex);
    EXPECT_EQ(f.tree.search(bytes(key10(1)), cond::kGreaterOrEqual, e), kNoMatch);
    EXPECT_EQ(f.tree.close(), kOk);
    // Nothing was written or allocated: the file is still just its header.
    EXPECT_EQ(f.file.bytes().size(), 2048u);
}

TEST(Btree, AdjustDataMovesRecordAddresses) {
    Fixture f(10, false);
    ASSERT_EQ(f.open(), kOk);
    for (std::uint32_t i = 1; i <= 1000; ++i)
        ASSERT_EQ(f.tree.insert(bytes(key10(int(i))), reinterpret_cast<std::uint8_t*>(&i)), kOk);
    // adjustData adds the third argument to the data of as many entries as the second, starting at
    // the key. Here 288, 289 and 290 gain 1000, crossing into the second leaf.
    ASSERT_EQ(f.tree.adjustData(bytes(key10(288)), 3, 1000), kOk);  // crosses a leaf
    // Only 999 and 1000 exist from 999 onward, so both gain 1, and running out before three
    // entries reports the end of the index.
    EXPECT_EQ(f.tree.adjustData(bytes(key10(999)), 3, 1), kEndOfIndex);
    EXPECT_EQ(f.tree.adjustData(bytes(key10(5000)), 1, 1), kEndOfIndex);
    // Key 0 lies below every entry and reports no match. Key 5000 lies past the last entry and
    // reports the end.
    EXPECT_EQ(f.tree.adjustData(bytes(key10(0)), 1, 1), kNoMatch);
    IndexEntry e;
    for (int k : {287, 288, 289, 290, 291, 999, 1000}) {
        ASSERT_EQ(f.tree.search(bytes(key10(k)), cond::kEqual, e), kOk);
        // For example, 289 expects 289 + 1000 = 1289, and 1000 expects 1000 + 1 = 1001.
        const std::uint32_t expected = k + ((k >= 288 && k <= 290) ? 1000 : 0) + (k >= 999 ? 1 : 0);
        EXPECT_EQ(dataOf(e), expected) << k;
    }
}

// ---------------------------------------------------------------------------------------
// Random operations against an ordered model, on small pages so that the trees grow deep
// and every split, borrow and merge path runs.

struct ModelIndex {
    explicit ModelIndex(bool numeric) : entries(Less{numeric}) {}

    // Entries in index order: (user key, suffix) -> data.
    struct Less {
        bool numeric;
        bool operator()(const std::pair<std::string, std::uint32_t>& a,
                        const std::pair<std::string, std::uint32_t>& b) const {
            // Orders by user key first, then by suffix, as the tree orders its stored keys.
            const int c = compareUser(a.first, b.first, numeric);
            if (c != 0) return c < 0;
            return a.second < b.second;
        }
    };
    static int compareUser(const std::string& a, const std::string& b, bool numeric) {
        if (numeric) {
            // Numeric keys compare their first four bytes as one loadU32 value, then the remaining
            // bytes bytewise.
            const std::uint32_t x = loadU32(a.data()), y = loadU32(b.data());
            if (x != y) return x < y ? -1 : 1;
            return std::memcmp(a.data() + 4, b.data() + 4, a.size() - 4);
        }
        return std::memcmp(a.data(), b.data(), a.size());
    }
    using Map = std::map<std::pair<std::string, std::uint32_t>, std::uint32_t, Less>;
    Map entries;

    // kOn: on entry at. kAfter: in the gap just after at, left by a delete. kBeforeFirst: ahead of
    // the first entry. kNone: no position at all.
    enum class State { kNone, kOn, kAfter, kBeforeFirst } state = State::kNone;
    Map::iterator at{};  // valid in kOn and kAfter
};

struct ModelCase {
    bool duplicates;
    bool numeric;
    std::uint32_t keyLength;
    std::uint32_t seed;
};

class BtreeModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(BtreeModelTest, AgreesWithAnOrderedMapOverRandomOperations) {
    const ModelCase mc = GetParam();
    // Small pages: a few entries a page, so that the tree is four to six levels deep.
    const std::uint32_t keyLength = mc.keyLength;
    // Key type 1 is numeric. The header is created for the real page size and then cut to 1024
    // bytes before open, so each leaf holds at most 12 entries.
    Fixture f(keyLength, mc.duplicates, mc.numeric ? 1 : 0, 4, 1024);
    f.header.pageSize = 1024;
    ASSERT_EQ(f.open(), kOk);
    ASSERT_LE(f.header.leafMaxKeys, 12u);

    ModelIndex m(mc.numeric);
    std::mt19937 rng(mc.seed);
    // With duplicates a smaller key space means many equal keys each; unique runs spread over 1500
    // keys so that inserts mostly succeed.
    const int keySpace = mc.duplicates ? 150 : 1500;
    auto makeKey = [&](int n) {
        std::string k(keyLength, 'k');
        if (mc.numeric) {
            // A multiplicative spread keeps numeric keys out of insertion order. They are copied
            // in native byte order and compared through loadU32.
            const std::uint32_t v = std::uint32_t(n) * 2654435761u % 100000u;
            std::memcpy(k.data(), &v, 4);
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "%06d", n);
            std::memcpy(k.data(), text, 6);
        }
        return k;
    };
    // Data values start at 1, so data 0 never occurs, and a find-exact with data 0 must always
    // miss.
    std::uint32_t nextData = 1;
    using State = ModelIndex::State;

    auto expectEntry = [&](const IndexEntry& e, ModelIndex::Map::iterator it) {
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(e.key), keyLength), it->first.first);
        if (mc.duplicates) {
            ASSERT_EQ(suffixOf(e, keyLength), it->first.second);
        }
        ASSERT_EQ(dataOf(e), it->second);
    };
    // {k, 0} and {k, 0xFFFFFFFF} bound every suffix, so lo..hi spans exactly the entries with user
    // key k.
    auto firstUserAtLeast = [&](const std::string& k) { return m.entries.lower_bound({k, 0}); };
    auto firstUserAbove = [&](const std::string& k) {
        return m.entries.upper_bound({k, 0xFFFFFFFFu});
    };

    const int operations = 30000;
    for (int op = 0; op < operations; ++op) {
        const int kind = int(rng() % 100);
        const std::string k = makeKey(int(rng() % keySpace));
        IndexEntry e;
        SCOPED_TRACE("operation " + std::to_string(op) + " kind " + std::to_string(kind));
        if (kind < 35) {  // insert
            const std::uint32_t data = nextData++;
            bool dup = false;
            const IndexResult rc =
                f.tree.insert(bytes(k), reinterpret_cast<const std::uint8_t*>(&data), &dup);
            auto lo = firstUserAtLeast(k), hi = firstUserAbove(k);
            // A unique index refuses an existing user key and leaves the model and its position
            // unchanged.
            if (!mc.duplicates && lo != hi) {
                ASSERT_EQ(rc, kDuplicate);
                continue;
            }
            ASSERT_EQ(rc, kOk);
            ASSERT_EQ(dup, lo != hi);
            // A new duplicate takes one above the highest suffix for that key; the first of a key
            // takes 0.
            const std::uint32_t suffix = lo == hi ? 0 : std::prev(hi)->first.second + 1;
            m.at = m.entries.emplace(std::make_pair(k, suffix), data).first;
            m.state = State::kOn;
        } else if (kind < 50) {  // delete current
            const IndexResult rc = f.tree.deleteCurrent();
            if (m.state != State::kOn) {
                ASSERT_EQ(rc, kNoPosition);
                continue;
            }
            ASSERT_EQ(rc, kOk);
            // After a delete the position is the gap behind the entry before, or before-first if
            // the first entry was removed.
            auto it = m.entries.erase(m.at);
            if (it == m.entries.begin()) {
                m.state = State::kBeforeFirst;
            } else {
                m.at = std::prev(it);
                m.state = State::kAfter;
            }
        } else if (kind < 65) {  // search with a condition
            static const int conditions[] = {cond::kEqual, cond::kGreater, cond::kGreaterOrEqual,
                                             cond::kLessOrEqual, cond::kLess};
            const int c = conditions[rng() % 5];
            bool flag = false;
            const IndexResult rc = f.tree.search(bytes(k), c, e, &flag);
            auto lo = firstUserAtLeast(k), hi = firstUserAbove(k);
            const bool equal = lo != hi;
            ModelIndex::Map::iterator want = m.entries.end();
            IndexResult wantRc = kOk;
            bool wantFlag = false;
            if (m.entries.empty()) {
                wantRc = kNoMatch;
            } else if (c == cond::kEqual) {
                if (equal)
                    want = lo;
                else
                    wantRc = kNoMatch;
            } else if (c == cond::kGreaterOrEqual) {
                if (lo != m.entries.end())
                    want = lo;
                else
                    wantRc = kNoMatch;
            } else if (c == cond::kGreater) {
                if (hi != m.entries.end())
                    want = hi;
                else
                    wantRc = kNoMatch;
                // For strict conditions the flag reports whether the search key itself exists.
                wantFlag = equal;
            } else if (c == cond::kLessOrEqual) {
                if (equal)
                    want = lo;
                else if (lo != m.entries.begin())
                    want = std::prev(lo);
                else
                    wantRc = kNoPrevious;
            } else {
                if (lo != m.entries.begin())
                    want = std::prev(lo);
                else
                    wantRc = kNoPrevious;
                wantFlag = equal;
            }
            // For conditions that include equality, on the first of several equal entries the flag
            // instead reports that more equal entries follow.
            if ((c & cond::kEqual) && equal && want == lo && mc.duplicates)
                wantFlag = std::next(lo) != hi;
            ASSERT_EQ(rc, wantRc) << "condition " << c;
            if (wantRc == kOk) {
                expectEntry(e, want);
                m.at = want;
                m.state = State::kOn;
                ASSERT_EQ(flag, wantFlag) << "condition " << c;
            } else {
                m.state = State::kNone;
            }
        } else if (kind < 95) {  // first, last, next, previous, current
            const int which = int(rng() % 10);
            IndexResult rc;
            IndexResult wantRc = kOk;
            ModelIndex::Map::iterator want = m.entries.end();
            State after = m.state;
            if (which == 0 || which == 1) {
                rc = which == 0 ? f.tree.first(e) : f.tree.last(e);
                if (m.entries.empty())
                    wantRc = kEndOfIndex;
                else
                    want = which == 0 ? m.entries.begin() : std::prev(m.entries.end());
            } else if (which < 6) {
                rc = f.tree.next(e);
                if (m.entries.empty())
                    wantRc = kEndOfIndex;
                else if (m.state == State::kNone)
                    wantRc = kNoPosition;
                else if (m.state == State::kBeforeFirst)
                    want = m.entries.begin();
                else if (std::next(m.at) == m.entries.end())
                    wantRc = kEndOfIndex, after = State::kNone;
                else
                    want = std::next(m.at);
            } else if (which < 9) {
                rc = f.tree.previous(e);
                if (m.entries.empty())
                    wantRc = kEndOfIndex;
                else if (m.state == State::kNone)
                    wantRc = kNoPosition;
                else if (m.state == State::kBeforeFirst)
                    wantRc = kNoPrevious;
                else if (m.state == State::kAfter)
                    want = m.at;
                else if (m.at == m.entries.begin())
                    wantRc = kNoPrevious, after = State::kBeforeFirst;
                else
                    want = std::prev(m.at);
            } else {
                rc = f.tree.current(e);
                if (m.entries.empty())
                    wantRc = kEndOfIndex;
                else if (m.state == State::kNone)
                    wantRc = kNoPosition;
                else if (m.state == State::kBeforeFirst)
                    want = m.entries.begin();
                else
                    want = m.at;
            }
            ASSERT_EQ(rc, wantRc) << "step " << which;
            if (wantRc == kOk) {
                expectEntry(e, want);
                m.at = want;
                m.state = State::kOn;
            } else {
                m.state = after;
            }
        } else if (kind < 97) {  // find exact
            auto lo = firstUserAtLeast(k), hi = firstUserAbove(k);
            // Three times in four the data of a random existing entry with key k is used;
            // otherwise, or with no such entry, 0, which never matches.
            std::uint32_t data =
                lo != hi && rng() % 4 ? std::next(lo, rng() % std::distance(lo, hi))->second : 0;
            const IndexResult rc =
                f.tree.findExact(bytes(k), reinterpret_cast<std::uint8_t*>(&data), e);
            auto it = std::find_if(lo, hi, [&](auto& entry) { return entry.second == data; });
            if (it == hi) {
                ASSERT_EQ(rc, kNoMatchExact);
                m.state = State::kNone;
            } else {
                ASSERT_EQ(rc, kOk);
                expectEntry(e, it);
                m.at = it;
                m.state = State::kOn;
            }
        } else if (kind < 98) {  // step back before the current entry
            const IndexResult rc = f.tree.positionBeforeCurrent();
            if (m.state != State::kOn) {
                ASSERT_EQ(rc, kNoPosition);
            } else {
                ASSERT_EQ(rc, kOk);
                if (m.at == m.entries.begin()) {
                    m.state = State::kBeforeFirst;
                } else {
                    --m.at;
                    m.state = State::kAfter;
                }
            }
        } else {  // close and reopen
            ASSERT_EQ(f.tree.close(), kOk);
            ASSERT_EQ(f.open(), kOk);
            m.state = State::kNone;
        }
        if (op % 500 == 499) {
            // Every 500 operations the structure is checked through the cache, including the pages
            // changed since the last close.
            const std::vector<CheckFinding> findings = f.tree.check(f.file.firstFreePage);
            ASSERT_TRUE(findings.empty()) << describe(findings);
        }
        // While on an entry, duplicatesFollow must agree with whether the next model entry has the
        // same user key.
        if (m.state == State::kOn && mc.duplicates) {
            ASSERT_EQ(f.tree.duplicatesFollow(),
                      std::next(m.at) != m.entries.end() &&
                          std::next(m.at)->first.first == m.at->first.first);
        }
    }

    // The whole index, both ways, after a last reopen.
    ASSERT_EQ(f.tree.close(), kOk);
    ASSERT_EQ(f.open(), kOk);
    IndexEntry e;
    auto it = m.entries.begin();
    for (IndexResult rc = f.tree.first(e); rc == kOk; rc = f.tree.next(e), ++it) {
        ASSERT_NE(it, m.entries.end());
        expectEntry(e, it);
    }
    EXPECT_EQ(it, m.entries.end());
    auto rit = m.entries.rbegin();
    // The backward walk is checked against the reverse iterator; std::prev of its base is the
    // element it refers to.
    for (IndexResult rc = f.tree.last(e); rc == kOk; rc = f.tree.previous(e), ++rit) {
        ASSERT_NE(rit, m.entries.rend());
        expectEntry(e, std::prev(rit.base()));
    }
    EXPECT_EQ(rit, m.entries.rend());
}

// A tree of four levels over 1024-byte pages (six keys a page), written to its file and
// opened for input, so that a test can damage the pages before the check reads them.
struct SmallTree {
    SmallTree() : f(100, false, 0, 4, 1024) {
        f.header.pageSize = 1024;
        EXPECT_EQ(f.open(), kOk);
        // 7 and 300 have no common factor, so i * 7 % 300 inserts each of 0..299 once, out of
        // order.
        for (int i = 0; i < 300; ++i) insert(i * 7 % 300);
        for (int i = 0; i < 300; i += 3) {  // merges free some pages
            IndexEntry e;
            EXPECT_EQ(f.tree.search(bytes(key(i)), cond::kEqual, e), kOk);
            EXPECT_EQ(f.tree.deleteCurrent(), kOk);
        }
        EXPECT_EQ(f.tree.close(), kOk);
    }
    static std::string key(int n) {
        std::string k(100, ' ');
        std::memcpy(k.data(), key10(n).data(), 10);
        return k;
    }
    void insert(int n) {
        const std::uint32_t data = std::uint32_t(n);
        EXPECT_EQ(f.tree.insert(bytes(key(n)), reinterpret_cast<const std::uint8_t*>(&data)), kOk);
    }
    std::uint8_t* page(std::uint32_t address) { return f.file.bytes().data() + address; }
    // Child addresses start at kIndexPageEntriesOffset, 4 bytes each.
    std::uint32_t child(std::uint32_t address, int i) {
        return loadU32(page(address) + kIndexPageEntriesOffset + 4 * i);
    }
    std::uint8_t* internalKey(std::uint32_t address, int i) {
        // The same key layout as the split test: 24-byte header, then internalMaxKeys + 1 child
        // addresses, then 100-byte keys.
        return page(address) + 24 + 4 * (f.header.internalMaxKeys + 1) + 100 * i;
    }
    std::uint8_t* leafKey(std::uint32_t address, int i) {
        // Leaf keys follow a 20-byte header and leafMaxKeys + 2 four-byte words.
        return page(address) + 20 + (f.header.leafMaxKeys + 2) * 4 + 100 * i;
    }
    // The first page of the level above the leaves, and the first two leaves.
    std::uint32_t lowestInternal() {
        std::uint32_t a = f.header.rootAddress;
        while (pageKind(page(child(a, 0))) != kLeafPage) a = child(a, 0);
        return a;
    }
    std::uint32_t firstLeaf() { return child(lowestInternal(), 0); }
    std::uint32_t secondLeaf() { return child(lowestInternal(), 1); }
    // Reopens for input so the check reads the page bytes the test may have changed; the free list
    // head comes from the memory file.
    std::vector<CheckFinding> check() {
        EXPECT_EQ(f.open(false), kOk);
        return f.tree.check(f.file.firstFreePage);
    }

    Fixture f;
};

TEST(BtreeCheck, SoundTreesOfEveryShapeGiveNoFinding) {
    struct Shape {
        const char* name;
        bool duplicates;
        int inserts, deletes;
    } shapes[] = {
        {"empty", false, 0, 0},
        {"root leaf", false, 5, 0},
        {"two levels", false, 20, 0},
        {"deep", false, 600, 0},
        {"deep, merged", false, 600, 450},
        {"emptied again", false, 100, 100},
        {"duplicates", true, 400, 150},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Fixture f(100, shape.duplicates, 0, 4, 1024);
        f.header.pageSize = 1024;
        ASSERT_EQ(f.open(), kOk);
        for (int i = 0; i < shape.inserts; ++i) {
            const std::uint32_t data = std::uint32_t(i);
            // 11 has no common factor with any of the insert counts, so unique keys are a
            // permutation; with duplicates i % 37 repeats each of 37 keys.
            std::string k = SmallTree::key(shape.duplicates ? i % 37 : i * 11 % shape.inserts);
            ASSERT_EQ(f.tree.insert(bytes(k), reinterpret_cast<const std::uint8_t*>(&data)), kOk);
        }
        IndexEntry e;
        for (int i = 0; i < shape.deletes; ++i) {
            ASSERT_EQ(f.tree.first(e), kOk);
            // Even steps delete the first entry, odd steps the last, so the tree shrinks from both
            // ends.
            if (i % 2) {
                ASSERT_EQ(f.tree.last(e), kOk);
            }
            ASSERT_EQ(f.tree.deleteCurrent(), kOk);
        }
        // Seen through the cache with unwritten changes, and again from the file.
        std::vector<CheckFinding> findings = f.tree.check(f.file.firstFreePage);
        EXPECT_TRUE(findings.empty()) << describe(findings);
        ASSERT_EQ(f.tree.close(), kOk);
        ASSERT_EQ(f.open(false), kOk);
        findings = f.tree.check(f.file.firstFreePage);
        EXPECT_TRUE(findings.empty()) << describe(findings);
        // Enough deletes on a multi-level tree must have freed pages through merges.
        if (shape.deletes > 0 && shape.inserts > 100) {
            EXPECT_NE(f.file.firstFreePage, 0u);
        }
    }
}

TEST(BtreeCheck, DamageIsReportedAtThePageThatHoldsIt) {
    struct Damage {
        const char* name;
        // Damages the written tree; returns the page the finding must name.
        std::uint32_t (*apply)(SmallTree&);
        const char* problem;  // part of the finding's text
    } damages[] = {
        {"swapped keys in a leaf",
         [](SmallTree& t) {
             const std::uint32_t leaf = t.firstLeaf();
             std::swap_ranges(t.leafKey(leaf, 1), t.leafKey(leaf, 1) + 100, t.leafKey(leaf, 2));
             return leaf;
         },
         "key 2 is not above key 1"},
        {"next link skipping a leaf",
         [](SmallTree& t) {
             const std::uint32_t leaf = t.firstLeaf();
             setPageNext(t.page(leaf), pageNext(t.page(t.secondLeaf())));
             return leaf;
         },
         "next link"},
        {"previous link cut",
         [](SmallTree& t) {
             const std::uint32_t leaf = t.secondLeaf();
             setPagePrevious(t.page(leaf), 0);
             return leaf;
         },
         "previous link 0x0"},
        {"separator above the keys right of it",
         [](SmallTree& t) {
             const std::uint32_t parent = t.lowestInternal();
             std::memcpy(t.internalKey(parent, 0), SmallTree::key(299).data(), 100);
             return parent;
         },
         "separator 0 is above key 0"},
        {"separator not above the keys left of it",
         [](SmallTree& t) {
             const std::uint32_t parent = t.lowestInternal();
             std::memcpy(t.internalKey(parent, 0), SmallTree::key(0).data(), 100);
             return parent;
         },
         "separator 0 is not above"},
        {"a child that is its own ancestor",
         [](SmallTree& t) {
             const std::uint32_t root = t.f.header.rootAddress;
             storeU32(t.page(root) + kIndexPageEntriesOffset + 4, root);
             return root;
         },
         "is reached twice"},
        {"a child outside the file",
         [](SmallTree& t) {
             const std::uint32_t root = t.f.header.rootAddress;
             storeU32(t.page(root) + kIndexPageEntriesOffset, 0x7FFFF000u);
             return root;
         },
         "child 0 at 0x7FFFF000 lies outside the file"},
        {"a leaf above the others",
         [](SmallTree& t) {
             const std::uint32_t root = t.f.header.rootAddress;
             const std::uint32_t leaf = t.firstLeaf();
             storeU32(t.page(root) + kIndexPageEntriesOffset, leaf);
             return leaf;
         },
         "a leaf at depth 1"},
        {"more keys than a page holds",
         [](SmallTree& t) {
             const std::uint32_t leaf = t.secondLeaf();
             setPageKeyCount(t.page(leaf), 40);
             return leaf;
         },
         "40 keys, more than"},
        {"a page of the tree on the free page list",
         [](SmallTree& t) {
             const std::uint32_t leaf = t.secondLeaf();
             t.f.file.firstFreePage = leaf;
             return leaf;
         },
         "both in the tree and on the free page list"},
        {"a free page list that loops",
         [](SmallTree& t) {
             // Two free pages at the end of the file, linked to each other.
             auto& bytes = t.f.file.bytes();
             const std::uint32_t a = std::uint32_t(bytes.size()), b = a + 1024;
             bytes.resize(bytes.size() + 2048, 0);
             // Only the free flag is set on these pages; their next links point at each other, so
             // the list returns to a once the walk reaches b.
             bytes[a] = bytes[b] = kSlotFree;
             storeU32(bytes.data() + a + 4, b);
             storeU32(bytes.data() + b + 4, a);
             t.f.file.firstFreePage = a;
             return b;
         },
         "the free page list comes back to"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        SmallTree t;
        // A damage can only be blamed if the freshly built tree checks clean first.
        ASSERT_TRUE(t.check().empty()) << describe(t.check());
        ASSERT_EQ(t.f.tree.close(), kOk);
        const std::uint32_t page = damage.apply(t);
        const std::vector<CheckFinding> findings = t.check();
        // Passes if any finding names the expected page and contains the expected text; other
        // findings the damage causes are allowed.
        const bool found =
            std::any_of(findings.begin(), findings.end(), [&](const CheckFinding& x) {
                return x.page == page && x.problem.find(damage.problem) != std::string::npos;
            });
        EXPECT_TRUE(found) << "expected at page " << page << ": " << damage.problem << "\n"
                           << describe(findings);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, BtreeModelTest,
    ::testing::Values(ModelCase{false, false, 100, 1}, ModelCase{false, false, 100, 2},
                      ModelCase{true, false, 96, 3}, ModelCase{true, false, 96, 4},
                      ModelCase{false, true, 100, 5}, ModelCase{true, true, 96, 6}),
    [](const auto& info) {
        // Builds test names such as DuplicatesBytesSeed3 from the case fields.
        return std::string(info.param.duplicates ? "Duplicates" : "Unique") +
               (info.param.numeric ? "Number" : "Bytes") + "Seed" + std::to_string(info.param.seed);
    });

}  // namespace
}  // namespace qel::filesys::indexed
