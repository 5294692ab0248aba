// Saving a reader's place in an index before one of its entries moves to another key, and
// giving it back afterwards. The place is kept as entries, never as pages: the move may
// split, merge or renumber pages under it.
#include "btree_cursor.h"

#include "btree.h"

namespace qel::filesys::indexed {

namespace {

void keepEntry(const Btree& index, const IndexEntry& entry, SavedPosition& saved) {
    std::memcpy(saved.key.data(), entry.key, index.keyLength());
    std::memcpy(saved.data.data(), entry.data, index.dataSize());
}

}  // namespace

SavedPosition savePosition(Btree& index, const std::uint8_t* movingKey,
                           const std::uint8_t* movingData) {
    SavedPosition saved;
    if (index.beforeFirst()) {
        saved.kind = SavedPosition::Kind::kBeforeFirst;
        return saved;
    }
    const bool between = index.betweenEntries();
    IndexEntry entry;
    if (index.current(entry) != IndexResult::kOk) return saved;
    const bool movingIsCurrent = std::memcmp(entry.key, movingKey, index.keyLength()) == 0 &&
                                 std::memcmp(entry.data, movingData, index.dataSize()) == 0;
    if (movingIsCurrent) {
        // The reader goes on with what followed the moved entry, wherever that entry lands.
        if (index.next(entry) != IndexResult::kOk) {
            saved.kind = SavedPosition::Kind::kOnLast;
            return saved;
        }
        saved.kind = SavedPosition::Kind::kBefore;
    } else {
        saved.kind = between ? SavedPosition::Kind::kAfter : SavedPosition::Kind::kOn;
    }
    keepEntry(index, entry, saved);
    return saved;
}

void restorePosition(Btree& index, const SavedPosition& saved) {
    IndexEntry entry;
    switch (saved.kind) {
        case SavedPosition::Kind::kNone:
            return;
        case SavedPosition::Kind::kBeforeFirst:
            // A reader that has not met any entry yet starts again at whatever is first.
            if (index.first(entry) == IndexResult::kOk) index.positionBeforeCurrent();
            return;
        case SavedPosition::Kind::kOnLast:
            index.last(entry);
            return;
        case SavedPosition::Kind::kOn:
            index.findExact(saved.key.data(), saved.data.data(), entry);
            return;
        case SavedPosition::Kind::kBefore:
            // Just before the entry that followed the moved one, so that next reads it, even
            // when nothing precedes it any more.
            if (index.findExact(saved.key.data(), saved.data.data(), entry) == IndexResult::kOk)
                index.positionBeforeCurrent();
            return;
        case SavedPosition::Kind::kAfter:
            // Back between the kept entry and the one after it, so that previous still gives
            // the kept one; when nothing follows it any more, on it.
            if (index.findExact(saved.key.data(), saved.data.data(), entry) != IndexResult::kOk)
                return;
            if (index.next(entry) == IndexResult::kOk)
                index.positionBeforeCurrent();
            else
                index.findExact(saved.key.data(), saved.data.data(), entry);
            return;
    }
}

}  // namespace qel::filesys::indexed
