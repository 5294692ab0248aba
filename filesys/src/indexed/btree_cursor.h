// Where one index stands for reading in key order, kept apart from the tree: the leaf and
// slot of the entry, a copy of its stored key (to find it again after the page changed), and
// the state: on an entry, between two entries after a delete, before the first entry, or
// nowhere. A SavedPosition describes a place by entries instead of pages, so that it survives
// a change of the tree (splits, merges, an entry moved to another key).
#pragma once

#include "indexed_format.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace qel::filesys::indexed {

class Btree;

struct BtreeCursor {
    enum class State : std::uint8_t {
        kNone,            // no position: next and previous fail
        kBetweenEntries,  // after a delete: between `key` (the entry before) and the next one
        kOnEntry,
        kBeforeFirst,  // after deleting the first entry: next gives the first entry
    };

    std::uint32_t page = 0;  // leaf address, 0 when none
    int index = 0;           // slot in that leaf
    State state = State::kNone;
    std::uint8_t key[kMaxStoredKeyLength]{};

    void clear() {
        state = State::kNone;
        page = 0;
        index = 0;
    }
    void placeOn(std::uint32_t leaf, int slot, const std::uint8_t* storedKey, std::size_t length) {
        page = leaf;
        index = slot;
        state = State::kOnEntry;
        std::memcpy(key, storedKey, length);
    }
    void placeBeforeFirst() {
        page = 0;
        state = State::kBeforeFirst;
    }
    bool onEntry() const { return state == State::kOnEntry; }
    bool betweenEntries() const { return state == State::kBetweenEntries; }
    bool beforeFirst() const { return state == State::kBeforeFirst; }
    bool none() const { return state == State::kNone; }
};

// A reader's place in an index, described by entries (user key and data item), taken before
// one entry moves to another key and given back afterwards.
struct SavedPosition {
    enum class Kind : std::uint8_t {
        kNone,         // no position: the cursor is left where the change put it
        kBeforeFirst,  // before whatever is first afterwards
        kOn,           // on `entry`
        kAfter,        // between `entry` and the one after it
        kBefore,       // just before `entry` (the moved entry was current; this followed it)
        kOnLast,       // the moved entry was current and last: on the last entry afterwards
    };
    Kind kind = Kind::kNone;
    std::array<std::uint8_t, kMaxStoredKeyLength> key{};
    std::array<std::uint8_t, kMaxStoredKeyLength> data{};
};

// Saves the place of `index`'s cursor before the entry (movingKey, movingData) moves. When the
// cursor stands on that entry, the place becomes the entry that followed it.
SavedPosition savePosition(Btree& index, const std::uint8_t* movingKey,
                           const std::uint8_t* movingData);
// Puts the cursor back at the saved place after the change.
void restorePosition(Btree& index, const SavedPosition& saved);

}  // namespace qel::filesys::indexed
