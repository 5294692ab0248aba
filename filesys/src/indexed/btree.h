// The B+ tree index of one key of an indexed file. It maps stored keys to data items:
// record addresses for key 0, primary key values for the other keys. Every entry is in the
// leaves; the pages of a level are linked both ways; internal pages hold separators and
// child addresses. The index header lives in the file's header image (owned by the open
// file); the page cache and the cursor (btree_cursor.h) are kept here. The work is split:
// btree.cpp (open, pages, comparison), btree_search.cpp, btree_insert.cpp,
// btree_delete.cpp and btree_check.cpp.
//
// Key and data pointers handed out point into a cached page and stay valid only until the
// next operation on this index.
#pragma once

#include "btree_cursor.h"
#include "btree_page.h"
#include "index_result.h"
#include "indexed_format.h"
#include "page_cache.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::filesys::indexed {

// Search conditions (bits): the requests use equal, greater, greater or equal, less or equal
// and less. kExactSuffix makes the 4-byte duplicate suffix of the given key count.
namespace search_condition {
inline constexpr int kLess = 1;
inline constexpr int kEqual = 2;
inline constexpr int kGreater = 4;
inline constexpr int kExactSuffix = 8;
inline constexpr int kGreaterOrEqual = kGreater | kEqual;
inline constexpr int kLessOrEqual = kLess | kEqual;
}  // namespace search_condition

// Option word of createIndexHeader: bits 0-7 key type, 0x200 duplicates, 0x800 older-version
// capacity rule, bits 16-23 key number. Option word of open: bits 0-7 key type, 0x200
// duplicates, 0x400 opened for writing.
inline constexpr std::uint32_t kCreateDuplicates = 0x200;
inline constexpr std::uint32_t kCreateOlderCapacity = 0x800;
inline constexpr std::uint32_t kOpenDuplicates = 0x200;
inline constexpr std::uint32_t kOpenWritable = 0x400;

// An entry at the position: its stored key and its data item, inside a cached page.
struct IndexEntry {
    const std::uint8_t* key = nullptr;
    const std::uint8_t* data = nullptr;
};

// Entries a page of size `pageSize` has room for, for entries of `entrySize` bytes (always
// odd; a page holds at most capacity - 1 keys).
std::uint32_t indexPageCapacity(std::uint32_t pageSize, std::uint32_t entrySize, bool olderRule);

// One fault the structural check found: the page it lies in (0 for the index header) and what
// is wrong there.
struct CheckFinding {
    std::uint32_t page = 0;
    std::string problem;
};

// One page as a read-only walk sees it; for a leaf, `count` stored keys of the index's
// stored key length from `keys` and as many data items from `data`. Valid only during the
// visit.
struct WalkedPage {
    std::uint32_t page = 0;
    bool leaf = false;
    int count = 0;
    const std::uint8_t* keys = nullptr;
    const std::uint8_t* data = nullptr;
};

// What a walk of the levels found: levels, pages and leaf entries reached along the links.
// `complete` is false when a page could not be read or its links did not agree; the walk
// stops there and the figures count what came before.
struct TreeShape {
    std::uint32_t depth = 0;
    std::uint64_t pages = 0;
    std::uint64_t entries = 0;
    bool complete = true;
};

class Btree {
  public:
    // Fills a fresh index header at `headerOffset` of the file header; returns its page
    // size (4096 doubled until both page kinds keep at least 21 keys at half fill), or 0
    // when the key length is above 255 or the data size outside 1..255. Without a header
    // it returns the index header size, 996.
    static std::uint32_t createIndexHeader(IndexHeader* header, std::uint32_t optionWord,
                                           std::uint32_t keyLength, std::uint32_t dataSize,
                                           std::uint32_t headerOffset);

    Btree() = default;
    Btree(const Btree&) = delete;
    Btree& operator=(const Btree&) = delete;
    ~Btree();

    // Opens the index whose header lies in the file's header image. A new index (root 0)
    // gets an empty root leaf of the file's page size. The header must outlive the index.
    IndexResult open(IndexHeader& header, PageFile& file, std::uint32_t filePageSize,
                     std::uint32_t optionWord, bool olderVersion);
    // Writes every cached page back when the file is writable and frees the cache.
    // kOk, kInconsistent when a cached page was inconsistent, or kIoError when a write failed.
    IndexResult close();
    // Writes the changed cached pages back, keeping them cached and the position as it is.
    IndexResult flush();

    // Positions on the first entry satisfying `condition` against `key` (key length bytes;
    // stored key length bytes with kExactSuffix). `equalExists` is set when an entry with the
    // key exists and, for the equal condition, when another equal one follows it.
    IndexResult search(const std::uint8_t* key, int condition, IndexEntry& out,
                       bool* equalExists = nullptr);
    IndexResult first(IndexEntry& out);
    IndexResult last(IndexEntry& out);
    IndexResult next(IndexEntry& out);
    IndexResult previous(IndexEntry& out);
    IndexResult current(IndexEntry& out);
    // Positions on the entry with this key (key length bytes) and this data item.
    IndexResult findExact(const std::uint8_t* key, const std::uint8_t* data, IndexEntry& out);
    // True when the entry after the current one has the same key (indexes with duplicates).
    bool duplicatesFollow();

    // Inserts (key, data) and positions on the new entry. For an index with duplicates an
    // equal key gets the suffix after the highest one among its equals, and
    // `duplicateGiven` is set; without duplicates an equal key gives kDuplicate.
    IndexResult insert(const std::uint8_t* key, const std::uint8_t* data,
                       bool* duplicateGiven = nullptr);
    // Deletes the entry at the position. Afterwards the index stands between the entry
    // before the deleted one and the one after it: next gives the entry that followed,
    // previous the one before (or end), current the one before.
    IndexResult deleteCurrent();
    // Adds `delta` to the u32 data item of `count` entries from the entry with this key on.
    IndexResult adjustData(const std::uint8_t* key, std::uint32_t count, std::uint32_t delta);
    // Moves the position to just before the current entry, so that next gives that entry.
    IndexResult positionBeforeCurrent();

    // Checks the structure of the index: key order within and across pages, the sibling links
    // both ways, the separators of the parents, one depth for every leaf, the key counts, and
    // the free page list starting at `firstFreePage` (reachable, and sharing no page with the
    // tree). Empty when sound. The walk reads every page at most once and stops at a cycle or
    // an address outside the file. Changed pages are seen as the cache holds them.
    std::vector<CheckFinding> check(std::uint32_t firstFreePage = 0);

    // A read-only walk for the tools: from the root down the first child of each level,
    // then along each level's next links, counting pages and depth; every page is handed to
    // `visitPage`, level by level from the root, the leaves in key order. Bounded by the pages the file holds; a page of the wrong
    // kind, or whose link back disagrees, ends the walk (shape.complete false).
    template <typename Visit>
    IndexResult walkLevels(TreeShape& shape, Visit&& visitPage);

    // True when the open failed only because the root page could not be read: the index is
    // set up and can still be checked (the check reports the root), but serves no request.
    bool rootUnreadable() const { return rootUnreadable_; }

    const BtreeCursor& cursor() const { return cursor_; }
    // True when the index stands on an entry (after a successful positioning).
    bool onEntry() const { return cursor_.onEntry(); }
    // True when the index stands before its first entry (after deleting the first one).
    bool beforeFirst() const { return cursor_.beforeFirst(); }
    // True when the index stands between two entries (after deleting the one between them).
    bool betweenEntries() const { return cursor_.betweenEntries(); }
    bool hasDuplicates() const { return duplicates_; }
    std::uint32_t keyLength() const { return userKeyLength_; }
    std::uint32_t storedKeyLength() const { return storedKeyLength_; }
    std::uint32_t dataSize() const { return dataSize_; }
    std::uint32_t pageSize() const { return pageSize_; }
    std::uint32_t rootAddress() const { return header_ ? header_->rootAddress : 0; }
    // Compares two stored keys of this index (the first `length` bytes) in its key order.
    int compareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) const;

  private:
    static constexpr int kMaxLevels = 10;
    class Checker;

    struct PathLevel {
        std::uint32_t page;
        int index;
    };
    struct Path {
        PathLevel levels[kMaxLevels + 1];
        int depth = 0;  // levels[0] is the root, levels[depth] the leaf
    };

    void beginOperation();
    IndexResult fail(IndexResult result);

    // Page access.
    IndexResult fetch(std::uint32_t address, std::uint8_t*& page);
    IndexResult makePage(std::uint16_t kind, std::uint32_t& address, std::uint8_t*& page);
    IndexResult freePage(std::uint32_t address);
    void changed(std::uint8_t* page) const;

    // Page layout.
    static int count(const std::uint8_t* page);
    static void setCount(std::uint8_t* page, int n);
    static bool isLeaf(const std::uint8_t* page);
    std::uint8_t* leafKey(std::uint8_t* page, int i) const;
    std::uint8_t* leafData(std::uint8_t* page, int i) const;
    std::uint8_t* internalKey(std::uint8_t* page, int i) const;
    std::uint8_t* childSlot(std::uint8_t* page, int i) const;
    std::uint32_t child(std::uint8_t* page, int i) const;

    int compare(const std::uint8_t* a, const std::uint8_t* b) const;
    int compareUser(const std::uint8_t* a, const std::uint8_t* b) const;
    // First index whose key is not below `key`; `equal` tells whether that key matched.
    int lowerBound(std::uint8_t* page, const std::uint8_t* key, bool& equal) const;

    IndexResult descend(const std::uint8_t* key, Path& path, std::uint8_t*& leaf);
    IndexResult descendEdge(bool toLast, std::uint32_t& address, std::uint8_t*& leaf);
    IndexResult crossLeaf();
    IndexResult stepForward(std::uint32_t& address, int& index, std::uint8_t*& page);
    IndexResult stepBackward(std::uint32_t& address, int& index, std::uint8_t*& page);
    void setPosition(std::uint32_t address, int index, std::uint8_t* page, IndexEntry& out);
    IndexResult doSearch(const std::uint8_t* key, int condition, IndexEntry& out,
                         bool* equalExists);
    IndexResult edge(bool toLast, IndexEntry& out);

    void insertIntoLeaf(std::uint8_t* leaf, int index, const std::uint8_t* key,
                        const std::uint8_t* data);
    IndexResult linkAfter(std::uint32_t address, std::uint8_t* page, std::uint32_t newAddress,
                          std::uint8_t* newPage);
    IndexResult insertIntoParents(Path& path, const std::uint8_t* separator,
                                  std::uint32_t newChild);
    IndexResult renumberDuplicates(const std::uint8_t* userKey, std::uint32_t& nextSuffix);
    IndexResult replaceLowerSeparator(const Path& path, const std::uint8_t* newKey);
    IndexResult rebalanceLeaf(Path& path, std::uint8_t* leaf);
    IndexResult rebalanceInternal(Path& path, int level);
    IndexResult unlink(std::uint32_t leftAddress, std::uint8_t* left, std::uint8_t* right);
    void removeFromInternal(std::uint8_t* page, int keyIndex);

    IndexHeader* header_ = nullptr;
    PageFile* file_ = nullptr;
    PageCache cache_;
    std::uint32_t pageSize_ = 0;
    std::uint32_t userKeyLength_ = 0;
    std::uint32_t storedKeyLength_ = 0;
    std::uint32_t dataSize_ = 0;
    std::uint32_t keyType_ = 0;
    bool duplicates_ = false;
    bool writable_ = false;
    std::uint8_t keyNumber_ = 0;
    int internalMax_ = 0, internalMin_ = 0, leafMax_ = 0, leafMin_ = 0;
    std::uint32_t internalKeyOffset_ = 0, leafKeyOffset_ = 0;

    BtreeCursor cursor_;
    int depth_ = 0;
    bool rootUnreadable_ = false;
    std::uint64_t crossings_ = 0;
    std::uint64_t crossingLimit_ = 0;
    std::vector<std::uint8_t> scratch_;  // an internal page's keys and children while it splits
};

template <typename Visit>
IndexResult Btree::walkLevels(TreeShape& shape, Visit&& visitPage) {
    shape = TreeShape{};
    if (header_ == nullptr) return IndexResult::kInconsistent;
    const std::uint64_t pageLimit = file_->sizeInBytes() / pageSize_ + 1;
    std::uint32_t levelStart = header_->rootAddress;
    for (int level = 0; level <= kMaxLevels; ++level) {
        if (levelStart == 0) {
            shape.complete = level == 0;  // no root yet, or an internal page without a child
            return IndexResult::kOk;
        }
        std::uint32_t address = levelStart, previous = 0;
        bool leafLevel = false;
        for (bool first = true; address != 0; first = false) {
            if (shape.pages >= pageLimit) {
                shape.complete = false;
                return IndexResult::kOk;
            }
            cache_.beginOperation();
            std::uint8_t* page = nullptr;
            if (failed(cache_.fetch(address, page))) {
                shape.complete = false;
                return IndexResult::kOk;
            }
            if (first) leafLevel = isLeaf(page);
            const int n = count(page);
            const int max = leafLevel ? leafMax_ : internalMax_;
            if (pageKind(page) != (leafLevel ? kLeafPage : kInternalPage) || n < 0 || n > max ||
                pagePrevious(page) != previous) {
                shape.complete = false;
                return IndexResult::kOk;
            }
            if (first) levelStart = leafLevel ? 0 : child(page, 0);
            ++shape.pages;
            if (leafLevel) {
                shape.entries += std::uint64_t(n);
                visitPage(WalkedPage{address, true, n, leafKey(page, 0), leafData(page, 0)});
            } else {
                visitPage(WalkedPage{address, false, n, nullptr, nullptr});
            }
            previous = address;
            address = pageNext(page);
        }
        shape.depth = std::uint32_t(level) + 1;
        if (leafLevel) return IndexResult::kOk;
    }
    shape.complete = false;  // deeper than a tree can be
    return IndexResult::kOk;
}

}  // namespace qel::filesys::indexed
