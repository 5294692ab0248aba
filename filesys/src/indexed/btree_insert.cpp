// Insertion into a B+ tree index: the duplicate suffix of equal keys (and renumbering when
// it runs out), leaf and internal page splits, a new root; and adjusting data items in place.
#include "btree.h"
#include "btree_page.h"

#include <cstring>

namespace qel::filesys::indexed {

using enum IndexResult;
namespace cond = search_condition;

// ---------------------------------------------------------------------------------------
// Insertion

IndexResult Btree::insert(const std::uint8_t* key, const std::uint8_t* data, bool* duplicateGiven) {
    // Adds entries and adjusts data items. insert descends to the leaf where the stored key
    // belongs. In a duplicate index, the stored key is the user key plus a suffix one above the
    // highest suffix in use for it; when suffixes near the top, renumberDuplicates packs them back
    // to 0, 1, 2 before the descent is redone. A full leaf splits, with its upper part moving to a
    // new page linked after it. insertIntoParents then carries the separator up, splitting
    // internal pages as needed and adding a new root when the old one splits.
    beginOperation();
    std::uint8_t stored[kMaxStoredKeyLength];
    // Only the user part is copied; the suffix bytes are filled in below.
    std::memcpy(stored, key, userKeyLength_);
    Path path;
    std::uint8_t* leaf = nullptr;

    if (duplicates_) {
        // Land after the last of the equal keys; the entry before it has the highest suffix.
        storeSuffix(stored + userKeyLength_, 0xFFFFFFFF);
        if (IndexResult rc = descend(stored, path, leaf); failed(rc)) return rc;
        int index = path.levels[path.depth].index;
        std::uint8_t* before = nullptr;
        // before is the entry ahead of the landing slot, possibly the last entry of the previous
        // leaf. In a run of equal keys it carries the highest suffix in use.
        if (index > 0) {
            before = leafKey(leaf, index - 1);
        } else if (pagePrevious(leaf) != 0) {
            std::uint8_t* previousPage = nullptr;
            if (IndexResult rc = fetch(pagePrevious(leaf), previousPage); failed(rc)) return rc;
            if (!isLeaf(previousPage) || count(previousPage) == 0) return kInconsistent;
            before = leafKey(previousPage, count(previousPage) - 1);
        }
        std::uint32_t suffix = 0;
        bool equalAtIndex = false;
        if (index < count(leaf) && compareUser(leafKey(leaf, index), stored) == 0)
            equalAtIndex = true;  // a suffix of 0xFFFFFFFF is already taken
        if (equalAtIndex || (before && compareUser(before, stored) == 0)) {
            if (duplicateGiven) *duplicateGiven = true;
            // highest is 64 bits wide, so 0xFFFFFFFF + 1 does not wrap. For example, a suffix of
            // 0xFFFFFFEF gives 0xFFFFFFF0, which is accepted, while 0xFFFFFFF0 gives 0xFFFFFFF1
            // and triggers renumbering.
            const std::uint64_t highest =
                equalAtIndex ? 0xFFFFFFFFu : loadSuffix(before + userKeyLength_);
            if (highest + 1 > 0xFFFFFFF0u) {
                // Renumbering rewrites pages and returns the first free suffix, so the path is
                // found again with that suffix.
                if (IndexResult rc = renumberDuplicates(stored, suffix); failed(rc)) return rc;
                storeSuffix(stored + userKeyLength_, suffix);
                beginOperation();
                if (IndexResult rc = descend(stored, path, leaf); failed(rc)) return rc;
            } else {
                suffix = std::uint32_t(highest + 1);
                storeSuffix(stored + userKeyLength_, suffix);
                bool equal = false;
                // highest + 1 sorts after before and before the landing slot, so the slot is
                // recomputed in the leaf already fetched.
                path.levels[path.depth].index = lowerBound(leaf, stored, equal);
            }
        } else {
            // The first copy of a user key takes suffix 0.
            storeSuffix(stored + userKeyLength_, 0);
            bool equal = false;
            path.levels[path.depth].index = lowerBound(leaf, stored, equal);
        }
    } else {
        if (IndexResult rc = descend(stored, path, leaf); failed(rc)) return rc;
        const int index = path.levels[path.depth].index;
        // Without duplicates, an equal stored key already present is refused.
        if (index < count(leaf) && compare(leafKey(leaf, index), stored) == 0) return kDuplicate;
    }

    const std::uint32_t leafAddress = path.levels[path.depth].page;
    const int index = path.levels[path.depth].index;
    if (count(leaf) < leafMax_) {
        insertIntoLeaf(leaf, index, stored, data);
        IndexEntry ignored;
        // The cursor ends on the new entry.
        setPosition(leafAddress, index, leaf, ignored);
        return kOk;
    }

    // Split the full leaf: the upper half moves to a new leaf linked after it.
    std::uint32_t newAddress = 0;
    std::uint8_t* newLeaf = nullptr;
    if (IndexResult rc = makePage(kLeafPage, newAddress, newLeaf); failed(rc)) return rc;
    if (IndexResult rc = linkAfter(leafAddress, leaf, newAddress, newLeaf); failed(rc)) return rc;
    const int n = count(leaf);
    // h entries stay. When n is odd, the extra entry stays in the half that will not get the new
    // one when the new slot is at h or beyond. For example, with n = 5, inserting at 1 leaves 3
    // and 3, and inserting at 4 also leaves 3 and 3.
    int h = n / 2;
    if (n % 2 == 1 && index >= h) ++h;
    std::memcpy(leafData(newLeaf, 0), leafData(leaf, h), std::size_t(n - h) * dataSize_);
    std::memcpy(leafKey(newLeaf, 0), leafKey(leaf, h), std::size_t(n - h) * storedKeyLength_);
    setCount(newLeaf, n - h);
    setCount(leaf, h);
    changed(leaf);
    changed(newLeaf);
    IndexEntry ignored;
    // index counts among the old n entries. At h or past it, the new entry goes into the new leaf
    // at index - h.
    if (index < h) {
        insertIntoLeaf(leaf, index, stored, data);
        setPosition(leafAddress, index, leaf, ignored);
    } else {
        insertIntoLeaf(newLeaf, index - h, stored, data);
        setPosition(newAddress, index - h, newLeaf, ignored);
    }
    std::uint8_t separator[kMaxStoredKeyLength];
    // The new leaf's first key, read after the insert, becomes the separator, since keys equal to
    // a separator live right of it.
    std::memcpy(separator, leafKey(newLeaf, 0), storedKeyLength_);
    return insertIntoParents(path, separator, newAddress);
}

// The caller makes sure the leaf has room. index may equal n, which appends the entry.
void Btree::insertIntoLeaf(std::uint8_t* leaf, int index, const std::uint8_t* key,
                           const std::uint8_t* data) {
    const int n = count(leaf);
    std::memmove(leafData(leaf, index + 1), leafData(leaf, index),
                 std::size_t(n - index) * dataSize_);
    std::memmove(leafKey(leaf, index + 1), leafKey(leaf, index),
                 std::size_t(n - index) * storedKeyLength_);
    std::memcpy(leafData(leaf, index), data, dataSize_);
    std::memcpy(leafKey(leaf, index), key, storedKeyLength_);
    setCount(leaf, n + 1);
    changed(leaf);
}

IndexResult Btree::linkAfter(std::uint32_t address, std::uint8_t* page, std::uint32_t newAddress,
                             std::uint8_t* newPage) {
    // The old next page's back link is repointed at the new page before the forward links change.
    const std::uint32_t oldNext = pageNext(page);
    if (oldNext != 0) {
        std::uint8_t* nextPage = nullptr;
        if (IndexResult rc = fetch(oldNext, nextPage); failed(rc)) return rc;
        setPagePrevious(nextPage, newAddress);
        changed(nextPage);
    }
    setPagePrevious(newPage, address);
    setPageNext(newPage, oldNext);
    setPageNext(page, newAddress);
    changed(page);
    changed(newPage);
    return kOk;
}

// Climbs from the parent of the split page. The level below hands up a separator and newChild,
// which goes just right of that separator.
IndexResult Btree::insertIntoParents(Path& path, const std::uint8_t* separatorIn,
                                     std::uint32_t newChild) {
    std::uint8_t separator[kMaxStoredKeyLength];
    std::memcpy(separator, separatorIn, storedKeyLength_);
    const std::size_t k = storedKeyLength_;
    for (int level = path.depth - 1; level >= 0; --level) {
        const std::uint32_t address = path.levels[level].page;
        std::uint8_t* page = nullptr;
        if (IndexResult rc = fetch(address, page); failed(rc)) return rc;
        if (isLeaf(page)) return kInconsistent;
        bool equal = false;
        const int index = lowerBound(page, separator, equal);
        // Separators in one page are distinct, so an equal one means the path no longer matches
        // the tree.
        if (equal) return kInconsistent;
        const int n = count(page);
        if (n < internalMax_) {
            std::memmove(internalKey(page, index + 1), internalKey(page, index),
                         std::size_t(n - index) * k);
            // Children from index + 1 onward move one slot right, making room for newChild at
            // index + 1.
            std::memmove(childSlot(page, index + 2), childSlot(page, index + 1),
                         std::size_t(n - index) * 4);
            std::memcpy(internalKey(page, index), separator, k);
            storeU32(childSlot(page, index + 1), newChild);
            setCount(page, n + 1);
            changed(page);
            return kOk;
        }
        // Split: lay the n + 1 keys and n + 2 children out in order, keep the first h keys,
        // move key h up and give the rest to a new page linked after this one.
        std::uint8_t* keys = scratch_.data();
        // The children start right after the n + 1 keys in scratch_.
        std::uint8_t* children = scratch_.data() + std::size_t(n + 1) * k;
        std::memcpy(keys, internalKey(page, 0), std::size_t(index) * k);
        std::memcpy(keys + std::size_t(index) * k, separator, k);
        std::memcpy(keys + std::size_t(index + 1) * k, internalKey(page, index),
                    std::size_t(n - index) * k);
        std::memcpy(children, childSlot(page, 0), std::size_t(index + 1) * 4);
        storeU32(children + std::size_t(index + 1) * 4, newChild);
        std::memcpy(children + std::size_t(index + 2) * 4, childSlot(page, index + 1),
                    std::size_t(n - index) * 4);
        // For example, n = 4 gives 5 keys: 2 stay, key 2 goes up and 2 move. When n is odd and
        // index is at h or beyond, one more key stays.
        int h = n / 2;
        if (n % 2 == 1 && index >= h) ++h;

        std::uint32_t newAddress = 0;
        std::uint8_t* newPage = nullptr;
        if (IndexResult rc = makePage(kInternalPage, newAddress, newPage); failed(rc)) return rc;
        if (IndexResult rc = linkAfter(address, page, newAddress, newPage); failed(rc)) return rc;
        std::memcpy(internalKey(page, 0), keys, std::size_t(h) * k);
        std::memcpy(childSlot(page, 0), children, std::size_t(h + 1) * 4);
        setCount(page, h);
        const int right = n - h;  // keys h+1 .. n of the n + 1
        std::memcpy(internalKey(newPage, 0), keys + std::size_t(h + 1) * k, std::size_t(right) * k);
        std::memcpy(childSlot(newPage, 0), children + std::size_t(h + 1) * 4,
                    std::size_t(right + 1) * 4);
        setCount(newPage, right);
        changed(page);
        changed(newPage);
        // The key moved up belongs to neither half. It is the separator for the next level, with
        // the new page as its right child.
        std::memcpy(separator, keys + std::size_t(h) * k, k);
        newChild = newAddress;
    }
    // The root split: a new root above the two halves.
    std::uint32_t rootAddress = 0;
    std::uint8_t* root = nullptr;
    if (IndexResult rc = makePage(kInternalPage, rootAddress, root); failed(rc)) return rc;
    // The old root becomes the left child of the new root.
    storeU32(childSlot(root, 0), header_->rootAddress);
    storeU32(childSlot(root, 1), newChild);
    std::memcpy(internalKey(root, 0), separator, k);
    setCount(root, 1);
    changed(root);
    // Only the header names the root, so the new root takes effect here.
    header_->rootAddress = rootAddress;
    return kOk;
}

// Leaves nextSuffix as the count of equal keys, which is the first suffix now free; with no equal
// keys it is 0.
IndexResult Btree::renumberDuplicates(const std::uint8_t* userKey, std::uint32_t& nextSuffix) {
    // Give the equal keys the suffixes 0, 1, 2, ... in their order, and keep the separator
    // above each leaf whose first entry changes.
    std::uint8_t probe[kMaxStoredKeyLength];
    std::memcpy(probe, userKey, userKeyLength_);
    // Suffix 0 sorts before every stored copy of the user key, so the descent lands on the first
    // of them.
    storeSuffix(probe + userKeyLength_, 0);
    std::uint32_t number = 0;
    beginOperation();
    Path path;
    std::uint8_t* leaf = nullptr;
    if (IndexResult rc = descend(probe, path, leaf); failed(rc)) return rc;
    std::uint32_t address = path.levels[path.depth].page;
    int index = path.levels[path.depth].index;
    // Past the last slot, the first candidate is the first entry of the next leaf; stepping
    // forward from the last slot reaches it.
    if (index >= count(leaf)) {
        --index;
        const IndexResult rc = stepForward(address, index, leaf);
        if (rc == kEndOfIndex) {
            nextSuffix = 0;
            return kOk;
        }
        if (rc != kOk) return rc;
    }
    while (compareUser(leafKey(leaf, index), probe) == 0) {
        std::uint8_t* key = leafKey(leaf, index);
        // The first key of a leaf with a left neighbour is bounded by a separator above.
        // Descending with the old key, before it changes, recovers the path to this leaf, and the
        // separator is then set to the new key.
        if (index == 0 && pagePrevious(leaf) != 0 && loadSuffix(key + userKeyLength_) != number) {
            Path leafPath;
            std::uint8_t* found = nullptr;
            if (IndexResult rc = descend(key, leafPath, found); failed(rc)) return rc;
            // The descent must come back to the leaf being walked, or the tree and the walk
            // disagree.
            if (leafPath.levels[leafPath.depth].page != address) return kInconsistent;
            storeSuffix(key + userKeyLength_, number);
            changed(leaf);
            if (IndexResult rc = replaceLowerSeparator(leafPath, key); failed(rc)) return rc;
        } else {
            storeSuffix(key + userKeyLength_, number);
            changed(leaf);
        }
        ++number;
        const IndexResult rc = stepForward(address, index, leaf);
        if (rc == kEndOfIndex) break;
        if (rc != kOk) return rc;
        // A long run of equal keys spans more pages than one operation may hold; the walk
        // stays bounded by the leaves it has crossed.
        cache_.beginOperation();
        // The leaf is fetched again under the new operation before its keys are read.
        if (IndexResult rc2 = fetch(address, leaf); failed(rc2)) return rc2;
    }
    nextSuffix = number;
    return kOk;
}

// ---------------------------------------------------------------------------------------
// Adjusting data items

IndexResult Btree::adjustData(const std::uint8_t* key, std::uint32_t count, std::uint32_t delta) {
    beginOperation();
    // The first four bytes of each data item hold the value being adjusted.
    if (dataSize_ < 4) return kInconsistent;
    std::uint8_t probe[kMaxStoredKeyLength];
    std::memcpy(probe, key, userKeyLength_);
    // Suffix 0 lands the descent on the first copy of the user key.
    if (duplicates_) std::memset(probe + userKeyLength_, 0, kDuplicateSuffixSize);
    Path path;
    std::uint8_t* page = nullptr;
    if (IndexResult rc = descend(probe, path, page); failed(rc)) return rc;
    std::uint32_t address = path.levels[path.depth].page;
    int index = path.levels[path.depth].index;
    // Past the last slot, stepping forward from the last slot reaches the next leaf's first entry.
    if (index >= Btree::count(page)) {
        --index;
        if (IndexResult rc = stepForward(address, index, page); failed(rc)) return rc;
    }
    if (compareUser(leafKey(page, index), probe) != 0) return kNoMatch;
    // count entries are changed, starting at the first match and taken in key order across leaves.
    for (std::uint32_t done = 0; done < count; ++done) {
        if (done > 0)
            if (IndexResult rc = stepForward(address, index, page); failed(rc)) return rc;
        std::uint8_t* item = leafData(page, index);
        // The addition is modulo 2^32, so a delta of 0xFFFFFFFF takes one away.
        storeU32(item, loadU32(item) + delta);
        changed(page);
    }
    return kOk;
}

}  // namespace qel::filesys::indexed
