// Deletion from a B+ tree index: removing the current entry, keeping the separators above
// a leaf whose first key changed, and rebalancing (borrowing from or merging with a sibling,
// level by level up to the root). The cursor is left between the neighbours of the entry.
#include "btree.h"
#include "btree_page.h"

#include <cstring>

namespace qel::filesys::indexed {

using enum IndexResult;
namespace cond = search_condition;

// ---------------------------------------------------------------------------------------
// Deletion

IndexResult Btree::replaceLowerSeparator(const Path& path, const std::uint8_t* newKey) {
    // Deletes the cursor's entry and repairs the tree upward. deleteCurrent finds the leaf again
    // by descending with the cursor's stored key, removes the entry, keeps the separator above the
    // leaf equal to its new first key, and remembers the entry before the deleted one. An
    // underfull leaf goes to rebalanceLeaf, which either borrows one entry from a sibling under
    // the same parent or merges with it. A merge removes a separator, and rebalanceInternal then
    // repeats borrow or merge level by level, replacing an empty internal root by its only child.
    // Here, replaceLowerSeparator climbs from the leaf's parent.
    for (int level = path.depth - 1; level >= 0; --level) {
        const int childIndex = path.levels[level].index;
        // Child 0 has no separator on its left in this page, so the climb goes on to the next
        // level up. The first level where the path did not take child 0 holds the leaf's lower
        // bound. If every level took child 0, the leaf is leftmost and nothing changes.
        if (childIndex == 0) continue;
        std::uint8_t* page = nullptr;
        if (IndexResult rc = fetch(path.levels[level].page, page); failed(rc)) return rc;
        // A leaf here, or an index past the keys, means the path no longer matches the tree.
        if (isLeaf(page) || childIndex > count(page)) return kInconsistent;
        std::memcpy(internalKey(page, childIndex - 1), newKey, storedKeyLength_);
        changed(page);
        return kOk;
    }
    return kOk;
}

// Requires the cursor to be on an entry. The state is cleared at once, so any failure below leaves
// the cursor with no position.
IndexResult Btree::deleteCurrent() {
    beginOperation();
    if (!cursor_.onEntry()) return kNoPosition;
    cursor_.state = BtreeCursor::State::kNone;
    std::uint8_t* root = nullptr;
    if (IndexResult rc = fetch(header_->rootAddress, root); failed(rc)) return rc;
    // An empty root means the index is empty.
    if (count(root) == 0) return kEndOfIndex;

    Path path;
    std::uint8_t* leaf = nullptr;
    // The descent with the cursor's stored key must land on the same leaf, at a slot holding that
    // key. On a mismatch nothing is changed.
    if (IndexResult rc = descend(cursor_.key, path, leaf); failed(rc)) return rc;
    const std::uint32_t leafAddress = path.levels[path.depth].page;
    const int i = path.levels[path.depth].index;
    if (leafAddress != cursor_.page || i >= count(leaf) ||
        compare(leafKey(leaf, i), cursor_.key) != 0)
        return kInconsistent;

    // Remove entry i.
    const int n = count(leaf);
    // Entries i + 1 to n - 1 move one slot left, in both the data and the key arrays. For example,
    // n = 5 and i = 1 moves 3 entries.
    std::memmove(leafData(leaf, i), leafData(leaf, i + 1), std::size_t(n - i - 1) * dataSize_);
    std::memmove(leafKey(leaf, i), leafKey(leaf, i + 1), std::size_t(n - i - 1) * storedKeyLength_);
    setCount(leaf, n - 1);
    changed(leaf);
    // Only the first key of a leaf that has a left neighbour is bounded by a separator. n > 1
    // makes sure a new first key exists; an emptied leaf is left to rebalancing.
    if (i == 0 && pagePrevious(leaf) != 0 && n > 1)
        if (IndexResult rc = replaceLowerSeparator(path, leafKey(leaf, 0)); failed(rc)) return rc;

    // The entry to come back to: the one before the deleted entry.
    std::uint8_t returnKey[kMaxStoredKeyLength];
    bool hasReturn = false;
    std::uint32_t returnPage = 0;
    int returnIndex = 0;
    // The return point is the previous entry in this leaf, or else the last entry of the previous
    // leaf.
    if (i > 0) {
        std::memcpy(returnKey, leafKey(leaf, i - 1), storedKeyLength_);
        hasReturn = true;
        returnPage = leafAddress;
        returnIndex = i - 1;
    } else if (const std::uint32_t previous = pagePrevious(leaf)) {
        std::uint8_t* previousPage = nullptr;
        if (IndexResult rc = fetch(previous, previousPage); failed(rc)) return rc;
        if (!isLeaf(previousPage) || count(previousPage) == 0) return kInconsistent;
        std::memcpy(returnKey, leafKey(previousPage, count(previousPage) - 1), storedKeyLength_);
        hasReturn = true;
        returnPage = previous;
        returnIndex = count(previousPage) - 1;
    }

    // A root leaf (depth 0) may hold any count, so only deeper leaves can underflow.
    const bool underflow = path.depth > 0 && count(leaf) < leafMin_;
    if (underflow)
        if (IndexResult rc = rebalanceLeaf(path, leaf); failed(rc)) return rc;

    // Nothing preceded the deleted entry, so the cursor waits before the first entry and next
    // gives whatever is first now.
    if (!hasReturn) {
        cursor_.placeBeforeFirst();
        return kOk;
    }
    // Rebalancing may have moved the return entry to another page or slot. A search for its full
    // stored key (kExactSuffix) places the cursor on it again; not finding it means the tree lost
    // an entry.
    if (underflow) {
        IndexEntry ignored;
        beginOperation();
        if (IndexResult rc =
                doSearch(returnKey, cond::kEqual | cond::kExactSuffix, ignored, nullptr);
            failed(rc))
            return rc == kNoMatch ? kInconsistent : rc;
    } else {
        cursor_.page = returnPage;
        cursor_.index = returnIndex;
        std::memcpy(cursor_.key, returnKey, storedKeyLength_);
    }
    // Between entries: next gives the entry after the remembered one, the place where the deleted
    // entry stood.
    cursor_.state = BtreeCursor::State::kBetweenEntries;
    return kOk;
}

// Called for a leaf below leafMin_, below the root, with the path that reached it.
IndexResult Btree::rebalanceLeaf(Path& path, std::uint8_t* leaf) {
    const int parentLevel = path.depth - 1;
    const std::uint32_t leafAddress = path.levels[path.depth].page;
    std::uint8_t* parent = nullptr;
    if (IndexResult rc = fetch(path.levels[parentLevel].page, parent); failed(rc)) return rc;
    const int childIndex = path.levels[parentLevel].index;
    const int pc = count(parent);
    if (isLeaf(parent) || pc == 0 || childIndex > pc) return kInconsistent;
    // The sibling under the same parent: the next one, or the previous one for the last child.
    const bool leafIsLeft = childIndex < pc;
    // The separator between the pair. For example, with pc = 3, child 1 pairs with child 2 over
    // separator 1, and child 3, the last, pairs with child 2 over separator 2.
    const int separatorIndex = leafIsLeft ? childIndex : childIndex - 1;
    const std::uint32_t siblingAddress =
        child(parent, leafIsLeft ? childIndex + 1 : childIndex - 1);
    std::uint8_t* sibling = nullptr;
    if (IndexResult rc = fetch(siblingAddress, sibling); failed(rc)) return rc;
    if (!isLeaf(sibling)) return kInconsistent;
    const std::size_t d = dataSize_, k = storedKeyLength_;

    // A sibling at the minimum cannot spare an entry, so the pair merges into the left page and
    // the right page is freed. The parent loses the separator and its right child, and may
    // underflow in turn.
    if (count(sibling) <= leafMin_) {
        std::uint8_t* left = leafIsLeft ? leaf : sibling;
        std::uint8_t* right = leafIsLeft ? sibling : leaf;
        const std::uint32_t leftAddress = leafIsLeft ? leafAddress : siblingAddress;
        const std::uint32_t rightAddress = leafIsLeft ? siblingAddress : leafAddress;
        const int ln = count(left), rn = count(right);
        // Both pages together must fit in one leaf, or the counts on disk are wrong.
        if (ln + rn > leafMax_) return kInconsistent;
        std::memcpy(leafData(left, ln), leafData(right, 0), std::size_t(rn) * d);
        std::memcpy(leafKey(left, ln), leafKey(right, 0), std::size_t(rn) * k);
        setCount(left, ln + rn);
        // The right page leaves the leaf chain before it is freed.
        if (IndexResult rc = unlink(leftAddress, left, right); failed(rc)) return rc;
        if (IndexResult rc = freePage(rightAddress); failed(rc)) return rc;
        removeFromInternal(parent, separatorIndex);
        return rebalanceInternal(path, parentLevel);
    }

    // Borrow one entry through the separator.
    const int n = count(leaf), sn = count(sibling);
    // Borrowing from the right sibling: its first entry becomes the leaf's last, and the separator
    // becomes the sibling's new first key.
    if (leafIsLeft) {
        std::memcpy(leafData(leaf, n), leafData(sibling, 0), d);
        std::memcpy(leafKey(leaf, n), leafKey(sibling, 0), k);
        std::memmove(leafData(sibling, 0), leafData(sibling, 1), std::size_t(sn - 1) * d);
        std::memmove(leafKey(sibling, 0), leafKey(sibling, 1), std::size_t(sn - 1) * k);
        setCount(leaf, n + 1);
        setCount(sibling, sn - 1);
        std::memcpy(internalKey(parent, separatorIndex), leafKey(sibling, 0), k);
    } else {
        // Borrowing from the left sibling: its last entry shifts in as the leaf's first, and that
        // key becomes the separator.
        std::memmove(leafData(leaf, 1), leafData(leaf, 0), std::size_t(n) * d);
        std::memmove(leafKey(leaf, 1), leafKey(leaf, 0), std::size_t(n) * k);
        std::memcpy(leafData(leaf, 0), leafData(sibling, sn - 1), d);
        std::memcpy(leafKey(leaf, 0), leafKey(sibling, sn - 1), k);
        setCount(leaf, n + 1);
        setCount(sibling, sn - 1);
        std::memcpy(internalKey(parent, separatorIndex), leafKey(leaf, 0), k);
    }
    changed(leaf);
    changed(sibling);
    changed(parent);
    return kOk;
}

// Drops right from the level's chain: left's next link and the following page's previous link now
// skip it. Right's own links are left as they are, since it is freed next.
IndexResult Btree::unlink(std::uint32_t leftAddress, std::uint8_t* left, std::uint8_t* right) {
    const std::uint32_t next = pageNext(right);
    setPageNext(left, next);
    changed(left);
    if (next != 0) {
        std::uint8_t* nextPage = nullptr;
        if (IndexResult rc = fetch(next, nextPage); failed(rc)) return rc;
        setPagePrevious(nextPage, leftAddress);
        changed(nextPage);
    }
    return kOk;
}

void Btree::removeFromInternal(std::uint8_t* page, int keyIndex) {
    // Removes key keyIndex and the child right of it.
    const int n = count(page);
    const std::size_t k = storedKeyLength_;
    // For example, n = 3 and keyIndex = 1 moves key 2 to slot 1 and child 3 to slot 2. The child
    // left of the removed key stays. Child slots are 4 bytes each.
    std::memmove(internalKey(page, keyIndex), internalKey(page, keyIndex + 1),
                 std::size_t(n - keyIndex - 1) * k);
    std::memmove(childSlot(page, keyIndex + 1), childSlot(page, keyIndex + 2),
                 std::size_t(n - keyIndex - 1) * 4);
    setCount(page, n - 1);
    changed(page);
}

// Starts at the internal page that just lost a key and climbs while pages underflow. Each step
// either rotates and returns, or merges and moves on to the parent.
IndexResult Btree::rebalanceInternal(Path& path, int level) {
    const std::size_t k = storedKeyLength_;
    for (; level >= 0; --level) {
        const std::uint32_t address = path.levels[level].page;
        std::uint8_t* page = nullptr;
        if (IndexResult rc = fetch(address, page); failed(rc)) return rc;
        const int n = count(page);
        if (level == 0) {
            // A root left without keys gives way to its only child.
            if (n == 0 && !isLeaf(page)) {
                // An internal root without keys has exactly one child, which becomes the new root;
                // the tree loses a level.
                const std::uint32_t only = child(page, 0);
                header_->rootAddress = only;
                return freePage(address);
            }
            return kOk;
        }
        // A page at or above the minimum ends the climb.
        if (n >= internalMin_) return kOk;

        std::uint8_t* parent = nullptr;
        if (IndexResult rc = fetch(path.levels[level - 1].page, parent); failed(rc)) return rc;
        const int childIndex = path.levels[level - 1].index;
        const int pc = count(parent);
        if (isLeaf(parent) || pc == 0 || childIndex > pc) return kInconsistent;
        const bool pageIsLeft = childIndex < pc;
        const int separatorIndex = pageIsLeft ? childIndex : childIndex - 1;
        const std::uint32_t siblingAddress =
            child(parent, pageIsLeft ? childIndex + 1 : childIndex - 1);
        std::uint8_t* sibling = nullptr;
        if (IndexResult rc = fetch(siblingAddress, sibling); failed(rc)) return rc;
        if (isLeaf(sibling)) return kInconsistent;
        const int sn = count(sibling);

        // Rotation needs sn > internalMin_, so the sibling stays at the minimum or above after
        // giving up one key.
        if (sn > internalMin_) {
            // Rotate one key and one child through the separator.
            if (pageIsLeft) {
                // From the right sibling: the separator comes down as this page's last key, the
                // sibling's first child follows it, and the sibling's first key goes up as the new
                // separator.
                std::memcpy(internalKey(page, n), internalKey(parent, separatorIndex), k);
                std::memcpy(childSlot(page, n + 1), childSlot(sibling, 0), 4);
                std::memcpy(internalKey(parent, separatorIndex), internalKey(sibling, 0), k);
                std::memmove(internalKey(sibling, 0), internalKey(sibling, 1),
                             std::size_t(sn - 1) * k);
                std::memmove(childSlot(sibling, 0), childSlot(sibling, 1), std::size_t(sn) * 4);
            } else {
                // From the left sibling: this page's keys and children shift one slot right, the
                // separator comes down as key 0, the sibling's last child becomes child 0, and the
                // sibling's last key goes up.
                std::memmove(internalKey(page, 1), internalKey(page, 0), std::size_t(n) * k);
                std::memmove(childSlot(page, 1), childSlot(page, 0), std::size_t(n + 1) * 4);
                std::memcpy(internalKey(page, 0), internalKey(parent, separatorIndex), k);
                std::memcpy(childSlot(page, 0), childSlot(sibling, sn), 4);
                std::memcpy(internalKey(parent, separatorIndex), internalKey(sibling, sn - 1), k);
            }
            setCount(page, n + 1);
            setCount(sibling, sn - 1);
            changed(page);
            changed(sibling);
            changed(parent);
            return kOk;
        }

        // Merge the pair, pulling the separator down between them.
        std::uint8_t* left = pageIsLeft ? page : sibling;
        std::uint8_t* right = pageIsLeft ? sibling : page;
        const std::uint32_t leftAddress = pageIsLeft ? address : siblingAddress;
        const std::uint32_t rightAddress = pageIsLeft ? siblingAddress : address;
        const int ln = count(left), rn = count(right);
        if (ln + 1 + rn > internalMax_) return kInconsistent;
        // Unlike a leaf merge, the separator is kept: each pair of adjacent children needs a key
        // between them. For example, 1 + 1 + 1 gives 3 keys and 4 children.
        std::memcpy(internalKey(left, ln), internalKey(parent, separatorIndex), k);
        std::memcpy(internalKey(left, ln + 1), internalKey(right, 0), std::size_t(rn) * k);
        std::memcpy(childSlot(left, ln + 1), childSlot(right, 0), std::size_t(rn + 1) * 4);
        setCount(left, ln + 1 + rn);
        if (IndexResult rc = unlink(leftAddress, left, right); failed(rc)) return rc;
        if (IndexResult rc = freePage(rightAddress); failed(rc)) return rc;
        // The parent lost a key, so the loop checks it next.
        removeFromInternal(parent, separatorIndex);
    }
    return kOk;
}

}  // namespace qel::filesys::indexed
