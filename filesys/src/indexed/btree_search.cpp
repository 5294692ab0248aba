// Search and positioning on a B+ tree index: descent from the root, walks along the leaf
// level (bounded on a damaged file), the search conditions, and first, last, next, previous
// and current on the index's cursor.
#include "btree.h"
#include "btree_page.h"

#include <cstring>

namespace qel::filesys::indexed {

using enum IndexResult;
namespace cond = search_condition;

namespace {
// Leaves crossed by one operation before the walk is checked against the file's size.
constexpr std::uint64_t kFreeCrossings = 64;
}  // namespace

// ---------------------------------------------------------------------------------------
// Descent and walking along the leaves

IndexResult Btree::descend(const std::uint8_t* key, Path& path, std::uint8_t*& leaf) {
    // Walks from the root to the leaf where key belongs and records each level's page address and
    // entry index in path. The leaf's index is the first entry not less than key, and it equals
    // the leaf's key count when key sorts after all of them. The loop allows kMaxLevels + 1 pages,
    // so a tree deeper than that, or one whose child links form a loop, ends in kInconsistent.
    std::uint32_t address = header_->rootAddress;
    for (int level = 0; level <= kMaxLevels; ++level) {
        std::uint8_t* page = nullptr;
        if (IndexResult rc = fetch(address, page); failed(rc)) return rc;
        path.levels[level].page = address;
        bool equal = false;
        int index = lowerBound(page, key, equal);
        if (isLeaf(page)) {
            path.levels[level].index = index;
            path.depth = level;
            depth_ = level;
            leaf = page;
            return kOk;
        }
        // Keys equal to a separator live right of it.
        if (equal) ++index;
        // Child i holds the keys below separator i, so after the increment an equal key is
        // followed into the child right of its separator.
        path.levels[level].index = index;
        address = child(page, index);
    }
    return kInconsistent;
}

// Follows child 0, or child count(page), which is the last of an internal page's keys + 1
// children, down to the first or last leaf. edge checks first that the root has keys, so a leaf
// reached here with none means the tree is damaged.
IndexResult Btree::descendEdge(bool toLast, std::uint32_t& address, std::uint8_t*& leaf) {
    address = header_->rootAddress;
    for (int level = 0; level <= kMaxLevels; ++level) {
        std::uint8_t* page = nullptr;
        if (IndexResult rc = fetch(address, page); failed(rc)) return rc;
        if (isLeaf(page)) {
            depth_ = level;
            leaf = page;
            return count(page) == 0 ? kInconsistent : kOk;
        }
        address = child(page, toLast ? count(page) : 0);
    }
    return kInconsistent;
}

IndexResult Btree::crossLeaf() {
    // A damaged file may link its leaves in a loop: no walk crosses more leaves than the
    // file has pages.
    if (++crossings_ <= kFreeCrossings) return kOk;
    // The limit is worked out once, the first time the free crossings run out. For a 1 MiB file
    // with 4096-byte pages it is 256 + 64 + 2 = 322 crossings.
    if (crossingLimit_ == 0) crossingLimit_ = file_->sizeInBytes() / pageSize_ + kFreeCrossings + 2;
    return crossings_ > crossingLimit_ ? kInconsistent : kOk;
}

// Moves to the entry after index and follows next links past leaves that have no keys. On
// kEndOfIndex the arguments are left on the last leaf reached, with index equal to its count. A
// caller holding a past-the-end index passes index - 1, because the step adds one before anything
// else.
IndexResult Btree::stepForward(std::uint32_t& address, int& index, std::uint8_t*& page) {
    ++index;
    while (index >= count(page)) {
        const std::uint32_t next = pageNext(page);
        if (next == 0) return kEndOfIndex;
        if (IndexResult rc = crossLeaf(); failed(rc)) return rc;
        std::uint8_t* nextPage = nullptr;
        if (IndexResult rc = fetch(next, nextPage); failed(rc)) return rc;
        // Links must agree both ways; this also stops a chain that loops back.
        if (!isLeaf(nextPage) || pagePrevious(nextPage) != address) return kInconsistent;
        address = next;
        page = nextPage;
        index = 0;
    }
    return kOk;
}

// Mirrors stepForward. An empty leaf gives index -1, so the loop goes on to the leaf before it,
// and the front of the first leaf gives kNoPrevious.
IndexResult Btree::stepBackward(std::uint32_t& address, int& index, std::uint8_t*& page) {
    --index;
    while (index < 0) {
        const std::uint32_t previous = pagePrevious(page);
        if (previous == 0) return kNoPrevious;
        if (IndexResult rc = crossLeaf(); failed(rc)) return rc;
        std::uint8_t* previousPage = nullptr;
        if (IndexResult rc = fetch(previous, previousPage); failed(rc)) return rc;
        if (!isLeaf(previousPage) || pageNext(previousPage) != address) return kInconsistent;
        address = previous;
        page = previousPage;
        index = count(page) - 1;
    }
    return kOk;
}

// The cursor keeps its own copy of the stored key, while out points into the fetched page.
void Btree::setPosition(std::uint32_t address, int index, std::uint8_t* page, IndexEntry& out) {
    cursor_.placeOn(address, index, leafKey(page, index), storedKeyLength_);
    out.key = leafKey(page, index);
    out.data = leafData(page, index);
}

// ---------------------------------------------------------------------------------------
// Positioning

IndexResult Btree::search(const std::uint8_t* key, int condition, IndexEntry& out,
                          bool* equalExists) {
    beginOperation();
    return doSearch(key, condition, out, equalExists);
}

IndexResult Btree::doSearch(const std::uint8_t* key, int condition, IndexEntry& out,
                            bool* equalExists) {
    // Cleared at the start, so every early return leaves it false.
    if (equalExists) *equalExists = false;
    std::uint8_t* root = nullptr;
    if (IndexResult rc = fetch(header_->rootAddress, root); failed(rc)) return fail(rc);
    // An empty root means the index is empty. Like every failure in this function, it also clears
    // the cursor through fail.
    if (count(root) == 0) return fail(kNoMatch);

    // With duplicates, unless the suffix counts, the search starts at the first equal key.
    const bool userOnly = duplicates_ && !(condition & cond::kExactSuffix);
    // A zero suffix is the smallest big-endian counter, so the probe sorts at or before every
    // stored key with this user key, and descend lands on the first of them.
    std::uint8_t probe[kMaxStoredKeyLength];
    if (userOnly) {
        std::memcpy(probe, key, userKeyLength_);
        std::memset(probe + userKeyLength_, 0, kDuplicateSuffixSize);
    } else {
        std::memcpy(probe, key, storedKeyLength_);
    }
    // With userOnly, entries with the same user key count as equal whatever their suffix, so each
    // walk below passes over all the duplicates at once.
    auto cmp = [&](const std::uint8_t* entry) {
        return userOnly ? compareUser(entry, probe) : compare(entry, probe);
    };

    Path path;
    std::uint8_t* page = nullptr;
    if (IndexResult rc = descend(probe, path, page); failed(rc)) return fail(rc);
    std::uint32_t address = path.levels[path.depth].page;
    int index = path.levels[path.depth].index;
    // The probe sorts after every key in this leaf. Stepping from the last entry reaches the first
    // entry of a following leaf; if there is none, index becomes the past-the-end value of the
    // leaf where stepping stopped.
    if (index >= count(page) && pageNext(page) != 0) {
        IndexResult rc = stepForward(address, --index, page);
        if (rc != kOk && rc != kEndOfIndex) return fail(rc);
        if (rc == kEndOfIndex) index = count(page);
    }
    const bool equal = index < count(page) && cmp(leafKey(page, index)) == 0;

    IndexResult rc = kOk;
    // No equal key was found, so index names the first entry greater than the probe, if there is
    // one. With kGreater that entry is the answer. With kLess alone, the walk goes back to the
    // last entry below the probe. With neither, the search fails.
    if (!equal) {
        if (!(condition & cond::kGreater)) {
            if (!(condition & cond::kLess)) return fail(kNoMatch);
            do {
                rc = stepBackward(address, index, page);
            } while (rc == kOk && cmp(leafKey(page, index)) >= 0);
        }
    } else if (!(condition & cond::kEqual)) {
        // An equal key exists but the condition excludes it. A less search steps back past every
        // equal entry and a greater search steps forward past them, and running off the end
        // becomes kNoMatch.
        if (equalExists) *equalExists = true;
        if (condition & cond::kLess) {
            do {
                rc = stepBackward(address, index, page);
            } while (rc == kOk && cmp(leafKey(page, index)) >= 0);
        } else {
            do {
                rc = stepForward(address, index, page);
            } while (rc == kOk && cmp(leafKey(page, index)) <= 0);
            if (rc == kEndOfIndex) rc = kNoMatch;
        }
    } else if (duplicates_ && equalExists) {
        // In an equal search with duplicates, equalExists reports whether the next entry in key
        // order has the same user key. The step works on copies, so the position stays on the
        // first equal entry.
        std::uint32_t nextAddress = address;
        int nextIndex = index;
        std::uint8_t* nextPage = page;
        const IndexResult step = stepForward(nextAddress, nextIndex, nextPage);
        if (step != kOk && step != kEndOfIndex) return fail(step);
        *equalExists = step == kOk && compareUser(leafKey(nextPage, nextIndex), probe) == 0;
    }
    if (rc != kOk) return fail(rc);
    // A greater search whose probe follows the last key ends here, with index equal to the leaf's
    // count.
    if (index >= count(page)) return fail(kNoMatch);
    setPosition(address, index, page, out);
    return kOk;
}

IndexResult Btree::fail(IndexResult result) {
    // After any failed search the cursor has no position, so next, previous and current return
    // kNoPosition until it is placed again.
    cursor_.state = BtreeCursor::State::kNone;
    return result;
}

IndexResult Btree::first(IndexEntry& out) {
    beginOperation();
    return edge(false, out);
}

IndexResult Btree::last(IndexEntry& out) {
    beginOperation();
    return edge(true, out);
}

IndexResult Btree::edge(bool toLast, IndexEntry& out) {
    std::uint8_t* root = nullptr;
    if (IndexResult rc = fetch(header_->rootAddress, root); failed(rc)) return rc;
    // Unlike a failed search, an empty index leaves the cursor as it was.
    if (count(root) == 0) return kEndOfIndex;
    std::uint32_t address = 0;
    std::uint8_t* page = nullptr;
    if (IndexResult rc = descendEdge(toLast, address, page); failed(rc)) return rc;
    setPosition(address, toLast ? count(page) - 1 : 0, page, out);
    return kOk;
}

IndexResult Btree::next(IndexEntry& out) {
    beginOperation();
    std::uint8_t* root = nullptr;
    if (IndexResult rc = fetch(header_->rootAddress, root); failed(rc)) return rc;
    if (count(root) == 0) return kEndOfIndex;
    if (cursor_.none()) return kNoPosition;
    // A cursor placed before the first entry, or one with page 0, reads the first entry.
    if (cursor_.beforeFirst() || cursor_.page == 0) return edge(false, out);
    std::uint32_t address = cursor_.page;
    int index = cursor_.index;
    std::uint8_t* page = nullptr;
    if (IndexResult rc = fetch(address, page); failed(rc)) return rc;
    // index may equal the leaf's count, a position between this leaf's last entry and the next
    // leaf's first. A larger value means the cursor and the page disagree.
    if (!isLeaf(page) || index > count(page)) return kInconsistent;
    if (IndexResult rc = stepForward(address, index, page); failed(rc)) {
        // Past the last entry the cursor loses its position, so a further next returns kNoPosition
        // rather than kEndOfIndex.
        if (rc == kEndOfIndex) cursor_.state = BtreeCursor::State::kNone;
        return rc;
    }
    setPosition(address, index, page, out);
    return kOk;
}

IndexResult Btree::previous(IndexEntry& out) {
    beginOperation();
    std::uint8_t* root = nullptr;
    if (IndexResult rc = fetch(header_->rootAddress, root); failed(rc)) return rc;
    if (count(root) == 0) return kEndOfIndex;
    if (cursor_.none()) return kNoPosition;
    if (cursor_.beforeFirst()) return kNoPrevious;
    // Unlike next, previous has no way in from page 0, so it reports no position.
    if (cursor_.page == 0) return kNoPosition;
    std::uint32_t address = cursor_.page;
    int index = cursor_.index;
    std::uint8_t* page = nullptr;
    if (IndexResult rc = fetch(address, page); failed(rc)) return rc;
    if (!isLeaf(page) || index > count(page)) return kInconsistent;
    // After a delete the position lies between the entry before the deleted one and the
    // entry after it: previous gives the former.
    if (cursor_.betweenEntries() && index < count(page)) {
        // In this state the cursor's index names the earlier entry itself, as
        // positionBeforeCurrent leaves it, so that entry is returned without a step.
        setPosition(address, index, page, out);
        return kOk;
    }
    if (IndexResult rc = stepBackward(address, index, page); failed(rc)) {
        if (rc == kNoPrevious) {
            // Off the front: the next read in key order starts at the first entry again.
            cursor_.placeBeforeFirst();
        }
        return rc;
    }
    setPosition(address, index, page, out);
    return kOk;
}

IndexResult Btree::current(IndexEntry& out) {
    beginOperation();
    std::uint8_t* root = nullptr;
    if (IndexResult rc = fetch(header_->rootAddress, root); failed(rc)) return rc;
    if (count(root) == 0) return kEndOfIndex;
    if (cursor_.none()) return kNoPosition;
    if (cursor_.beforeFirst()) return edge(false, out);
    // A cursor with page 0 counts as past the end here, while next reads the first entry from it.
    if (cursor_.page == 0) return kEndOfIndex;
    std::uint32_t address = cursor_.page;
    int index = cursor_.index;
    std::uint8_t* page = nullptr;
    if (IndexResult rc = fetch(address, page); failed(rc)) return rc;
    if (!isLeaf(page) || index > count(page)) return kInconsistent;
    // A position past a leaf's last entry reads as the first entry of a following leaf, found by
    // stepping from the last entry.
    if (index >= count(page)) {
        --index;
        if (IndexResult rc = stepForward(address, index, page); failed(rc)) return rc;
    }
    setPosition(address, index, page, out);
    return kOk;
}

IndexResult Btree::findExact(const std::uint8_t* key, const std::uint8_t* data, IndexEntry& out) {
    beginOperation();
    // Finds the first entry whose user key equals key, or whose whole stored key equals it when
    // duplicates are off. If there is no such entry, or no entry at all, the result is
    // kNoMatchExact.
    IndexResult rc = doSearch(key, cond::kGreaterOrEqual, out, nullptr);
    if (rc == kNoMatch) return fail(kNoMatchExact);
    if (rc != kOk) return fail(rc);
    std::uint32_t address = cursor_.page;
    int index = cursor_.index;
    std::uint8_t* page = nullptr;
    if ((rc = fetch(address, page)) != kOk) return fail(rc);
    // Walks the run of entries with this user key until one's data bytes match data. Leaving the
    // run, or reaching the end of the index, means no entry holds both.
    for (;;) {
        if (compareUser(leafKey(page, index), key) != 0) return fail(kNoMatchExact);
        if (std::memcmp(leafData(page, index), data, dataSize_) == 0) break;
        rc = stepForward(address, index, page);
        if (rc == kEndOfIndex) return fail(kNoMatchExact);
        if (rc != kOk) return fail(rc);
    }
    setPosition(address, index, page, out);
    return kOk;
}

bool Btree::duplicatesFollow() {
    // Answers false for any failure, or when the cursor is not on an entry. The cursor is not
    // moved, because the step works on copies.
    if (!duplicates_ || !cursor_.onEntry() || cursor_.page == 0) return false;
    beginOperation();
    std::uint32_t address = cursor_.page;
    int index = cursor_.index;
    std::uint8_t* page = nullptr;
    if (fetch(address, page) != kOk || !isLeaf(page) || index >= count(page)) return false;
    if (stepForward(address, index, page) != kOk) return false;
    return compareUser(leafKey(page, index), cursor_.key) == 0;
}

// Moves the cursor back one entry into the between state, so a following next returns the entry
// that was current. At the first entry it places the cursor before the first, and next then reads
// the first entry again.
IndexResult Btree::positionBeforeCurrent() {
    if (!cursor_.onEntry() || cursor_.page == 0) return kNoPosition;
    beginOperation();
    std::uint32_t address = cursor_.page;
    int index = cursor_.index;
    std::uint8_t* page = nullptr;
    if (IndexResult rc = fetch(address, page); failed(rc)) return fail(rc);
    if (!isLeaf(page) || index >= count(page)) return fail(kInconsistent);
    const IndexResult rc = stepBackward(address, index, page);
    if (rc == kNoPrevious) {
        cursor_.placeBeforeFirst();
        return kOk;
    }
    if (rc != kOk) return fail(rc);
    IndexEntry ignored;
    // Only the cursor is wanted here; the entry setPosition fills is dropped.
    setPosition(address, index, page, ignored);
    cursor_.state = BtreeCursor::State::kBetweenEntries;
    return kOk;
}

}  // namespace qel::filesys::indexed
