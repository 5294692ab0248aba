#include "indexed/indexed_requests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "indexed/isam_status.h"

namespace qel::filesys::indexed {

namespace {

using Bytes = std::span<const std::uint8_t>;
using KeyBuffer = std::array<std::uint8_t, kMaxStoredKeyLength>;

bool hasDuplicates(const IsamFileBlock& b, std::uint32_t k) {
    return (b.key(k).flags & kKeyAllowsDuplicates) != 0;
}

int mapIndex(IndexResult result) {
    return statusFromIndexResult(result);
}

// Copies a record into the caller's buffer as far as it fits; the length word gets the
// record's whole length.
void deliver(Bytes record, std::uint8_t* buffer, std::uint32_t& length) {
    std::memcpy(buffer, record.data(), std::min<std::size_t>(length, record.size()));
    length = std::uint32_t(record.size());
}

// Key k's value out of a record (records are never shorter than the end of the last key,
// but a damaged file may hold one).
void copyKeyFromRecord(const IsamFileBlock& b, Bytes record, std::uint32_t k,
                       std::uint8_t* keyArea) {
    const KeyTableEntry& key = b.key(k);
    if (std::size_t(key.keyOffset) + key.keyLength <= record.size())
        std::memcpy(keyArea, record.data() + key.keyOffset, key.keyLength);
}

// An index entry's key and data, copied out of the index's page cache, which later steps
// of the index may reuse.
struct EntryCopy {
    KeyBuffer key;
    KeyBuffer data;  // the record address for key 0, else the primary key value
};

EntryCopy copyEntry(const IsamFileBlock& b, std::uint32_t k, const IndexEntry& entry) {
    EntryCopy copy;
    std::memcpy(copy.key.data(), entry.key, b.key(k).keyLength);
    std::memcpy(copy.data.data(), entry.data, k == 0 ? 4u : b.key(0).keyLength);
    return copy;
}

// The record an entry of index k stands for: its primary key (the entry's key for key 0,
// else its data item) and its address (key 0's data item, else looked up in index 0).
struct RecordRef {
    KeyBuffer primary;
    std::uint32_t address = 0;
};

int recordOf(IsamFileBlock& b, std::uint32_t k, const std::uint8_t* entryKey,
             const std::uint8_t* entryData, RecordRef& out) {
    const std::uint32_t primaryLength = b.key(0).keyLength;
    if (k == 0) {
        std::memcpy(out.primary.data(), entryKey, primaryLength);
        out.address = loadU32(entryData);
        return POVFS_OK;
    }
    std::memcpy(out.primary.data(), entryData, primaryLength);
    IndexEntry e0;
    if (IndexResult r = b.indexes[0]->search(out.primary.data(), search_condition::kEqual, e0);
        failed(r))
        return mapIndex(r);
    out.address = loadU32(e0.data);
    return POVFS_OK;
}

bool keyInRecordIs(const IsamFileBlock& b, Bytes record, std::uint32_t k,
                   const std::uint8_t* value) {
    const KeyTableEntry& key = b.key(k);
    return std::size_t(key.keyOffset) + key.keyLength <= record.size() &&
           std::memcmp(record.data() + key.keyOffset, value, key.keyLength) == 0;
}

// The record area of the file's version: slots, or record pages for the older version.
int readRecordAt(IsamFileBlock& b, std::uint32_t address, Bytes& record) {
    return b.pages ? b.pages->read(address, record) : b.records->read(address, record);
}

int removeRecordAt(IsamFileBlock& b, std::uint32_t address) {
    return b.pages ? b.pages->remove(address) : b.records->free(address);
}

// The record that goes before a new one in the record pages: the address of the record with
// the greatest primary key below `primary` (0: none), from a search of index 0 with the
// condition less. Other results are failures.
int predecessorOf(IndexResult searched, const IndexEntry& found, std::uint32_t& after) {
    after = 0;
    if (searched == IndexResult::kOk) {
        after = loadU32(found.data);
        return POVFS_OK;
    }
    if (searched == IndexResult::kNoMatch || searched == IndexResult::kEndOfIndex ||
        searched == IndexResult::kNoPrevious)
        return POVFS_OK;
    return mapIndex(searched);
}

// A new record: in its own slot, or in the record pages after the record `after` names
// (found with the duplicate check, or searched here when the check took another way).
int addRecord(IsamFileBlock& b, Bytes record, std::optional<std::uint32_t> after,
              std::uint32_t& address) {
    if (!b.pages) return b.records->write(record, false, address);
    if (!after) {
        IndexEntry before;
        const IndexResult r =
            b.indexes[0]->search(b.keyIn(record.data(), 0), search_condition::kLess, before);
        std::uint32_t found = 0;
        if (int st = predecessorOf(r, before, found)) return st;
        after = found;
    }
    return b.pages->insert(*after, record, address);
}

// The record behind an entry of index k. It must carry the key that led to it: key k's value
// is the entry's key, and behind an alternate key its primary key is the entry's data. A
// record that does not (an index pointing at the wrong slot) is never handed out.
int readBehind(IsamFileBlock& b, std::uint32_t k, const EntryCopy& entry, Bytes& record) {
    RecordRef behind;
    if (int st = recordOf(b, k, entry.key.data(), entry.data.data(), behind)) return st;
    if (int st = readRecordAt(b, behind.address, record)) return st;
    if (!keyInRecordIs(b, record, k, entry.key.data()) ||
        (k != 0 && !keyInRecordIs(b, record, 0, entry.data.data())))
        return POVFS_FILE_DAMAGED;
    return POVFS_OK;
}

// Common checks of the requests that take a key number.
int checkOpenAndKey(const IsamFileBlock& b, std::uint32_t k) {
    if (!b.isOpen()) return POVFS_NOT_OPEN;
    if (k >= b.keyCount()) return POVFS_BAD_KEY_NUMBER;
    return POVFS_OK;
}

int conditionOf(int code) {
    switch (code) {
        case POVFS_ISAM_READ_EQUAL:
            return search_condition::kEqual;
        case POVFS_ISAM_READ_GREATER:
            return search_condition::kGreater;
        case POVFS_ISAM_READ_GREATER_EQUAL:
            return search_condition::kGreaterOrEqual;
        case POVFS_ISAM_READ_LESS_EQUAL:
            return search_condition::kLessOrEqual;
        default:
            return search_condition::kLess;
    }
}

// Compares two values of key k: numbers as unsigned 32-bit, byte strings bytewise.
int compareKeyValues(const IsamFileBlock& b, std::uint32_t k, const std::uint8_t* x,
                     const std::uint8_t* y) {
    const KeyTableEntry& key = b.key(k);
    if (key.keyType == kKeyTypeNumber) {
        const std::uint32_t a = loadU32(x), c = loadU32(y);
        return a < c ? -1 : a > c ? 1 : 0;
    }
    return std::memcmp(x, y, key.keyLength);
}

}  // namespace

int readWithCondition(IsamFileBlock& b, int request, std::uint8_t* record, std::uint32_t& length,
                      std::uint8_t* keyArea, std::uint32_t k) {
    if (int st = checkOpenAndKey(b, k)) return st;
    const int code = request & 0xFF;
    const int condition = conditionOf(code);
    IndexEntry entry;
    bool equalExists = false;
    IndexResult result = b.indexes[k]->search(keyArea, condition, entry, &equalExists);
    b.keyOfReference = k;
    if (result != IndexResult::kOk) return mapIndex(result);
    const bool another =
        (condition & search_condition::kEqual) && equalExists && hasDuplicates(b, k);
    const int success = another ? POVFS_DUPLICATE_ALTERNATE : POVFS_OK;
    if (length == 0) {
        if (code != POVFS_ISAM_READ_EQUAL) std::memcpy(keyArea, entry.key, b.key(k).keyLength);
        return success;
    }
    Bytes found;
    if (int st = readBehind(b, k, copyEntry(b, k, entry), found)) return st;
    deliver(found, record, length);
    if (code != POVFS_ISAM_READ_EQUAL) copyKeyFromRecord(b, found, k, keyArea);
    return success;
}

int positionExact(IsamFileBlock& b, std::uint8_t* record, std::uint32_t& length,
                  std::uint8_t* keyArea, std::uint32_t k) {
    if (int st = checkOpenAndKey(b, k)) return st;
    IndexEntry entry;
    IndexResult result;
    if (k == 0) {
        // Index 0's data items are record addresses, not primary keys: its one entry with
        // this value is found by the value alone.
        result = b.indexes[0]->search(keyArea, search_condition::kEqual, entry);
    } else {
        result = b.indexes[k]->findExact(keyArea, b.keyIn(record, 0), entry);
    }
    b.keyOfReference = k;
    if (result != IndexResult::kOk) return mapIndex(result);
    if (length == 0) return POVFS_OK;
    Bytes found;
    if (int st = readBehind(b, k, copyEntry(b, k, entry), found)) return st;
    deliver(found, record, length);
    copyKeyFromRecord(b, found, k, keyArea);
    return POVFS_OK;
}

int readInKeyOrder(IsamFileBlock& b, int request, std::uint8_t* record, std::uint32_t& length,
                   std::uint8_t* keyArea, std::uint32_t k) {
    if (int st = checkOpenAndKey(b, k)) return st;
    const int code = request & 0xFF;
    Btree& index = *b.indexes[k];
    IndexEntry entry;
    IndexResult result;
    switch (code) {
        case POVFS_ISAM_READ_FIRST:
            result = index.first(entry);
            break;
        case POVFS_ISAM_READ_LAST:
            result = index.last(entry);
            break;
        case POVFS_ISAM_READ_NEXT:
            result = index.next(entry);
            break;
        case POVFS_ISAM_READ_CURRENT:
            result = index.current(entry);
            break;
        default:
            result = index.previous(entry);
            break;
    }
    b.keyOfReference = k;
    if (result != IndexResult::kOk) return mapIndex(result);
    std::memcpy(keyArea, entry.key, b.key(k).keyLength);
    const EntryCopy found = copyEntry(b, k, entry);
    const int success = k != 0 && index.duplicatesFollow() ? POVFS_DUPLICATE_ALTERNATE : POVFS_OK;
    if (length == 0) return success;

    Bytes view;
    const int st = readBehind(b, k, found, view);
    if (st != POVFS_OK) {
        if (request & POVFS_ISAM_KEEP_POSITION) {
            IndexEntry back;
            if (code == POVFS_ISAM_READ_NEXT) index.previous(back);
            if (code == POVFS_ISAM_READ_PREVIOUS) index.next(back);
        }
        return st;
    }
    deliver(view, record, length);
    return success;
}

int writeRecord(IsamFileBlock& b, const std::uint8_t* record, std::uint32_t length,
                std::uint8_t* keyArea, std::uint32_t k, bool alternates) {
    if (!b.isOpen()) return POVFS_NOT_OPEN;
    if (!b.writable()) return POVFS_IO_ERROR;
    if (k >= b.keyCount()) return POVFS_BAD_KEY_NUMBER;
    const IsamHeaderFixed& h = b.fixed();
    if (length < h.shortestRecord || length > h.maxRecordLength) return POVFS_RECORD_TOO_SHORT;
    if (b.pages && length > b.pages->longestRecord()) return POVFS_OLD_RECORD_TOO_LONG;
    const std::uint32_t n = alternates ? b.keyCount() : 1;  // the indexes written here
    const std::uint8_t* primary = b.keyIn(record, 0);
    Btree& index0 = *b.indexes[0];

    std::optional<std::uint32_t> after;  // the record before this one, for record pages
    if (!(b.openFlags & (kSequenceCheckCurrent | kSequenceCheckHighest))) {
        IndexEntry e;
        bool equalExists = false;
        const IndexResult searched = index0.search(primary, search_condition::kLess, e, &equalExists);
        if (equalExists) return POVFS_DUPLICATE_KEY;
        std::uint32_t found = 0;
        if (b.pages && predecessorOf(searched, e, found) == POVFS_OK) after = found;
    } else {
        IndexEntry e;
        const IndexResult r = (b.openFlags & kSequenceCheckHighest) ? b.indexes[k]->last(e)
                                                                    : b.indexes[k]->current(e);
        if (r == IndexResult::kOk) {
            if (b.key(k).keyType <= kKeyTypeNumber) {
                const int c = compareKeyValues(b, k, b.keyIn(record, k), e.key);
                if (c == 0) return POVFS_DUPLICATE_KEY;
                if (c < 0) return POVFS_OUT_OF_SEQUENCE;
            }
        } else if (r != IndexResult::kEndOfIndex) {
            return mapIndex(r);
        }
    }
    for (std::uint32_t i = 1; i < n; ++i) {
        if (hasDuplicates(b, i)) continue;
        IndexEntry e;
        const IndexResult r = b.indexes[i]->search(b.keyIn(record, i), search_condition::kEqual, e);
        if (r == IndexResult::kOk) return POVFS_DUPLICATE_KEY;
        if (r != IndexResult::kNoMatch && r != IndexResult::kNoMatchExact) return mapIndex(r);
    }

    b.changes += 1;
    bool duplicate = false;
    std::uint32_t inserted = 0;  // alternate indexes 1..inserted hold the new entry
    int failure = POVFS_OK;
    for (std::uint32_t i = 1; i < n; ++i) {
        bool given = false;
        if (IndexResult r = b.indexes[i]->insert(b.keyIn(record, i), primary, &given); failed(r)) {
            failure = mapIndex(r);
            break;
        }
        duplicate = duplicate || given;
        inserted = i;
    }
    std::uint32_t address = 0;
    bool written = false;
    if (failure == POVFS_OK) {
        failure = addRecord(b, Bytes(record, length), after, address);
        written = failure == POVFS_OK;
    }
    if (failure == POVFS_OK) {
        std::uint8_t data[4];
        storeU32(data, address);
        if (IndexResult r = index0.insert(primary, data); failed(r)) failure = mapIndex(r);
    }
    if (failure != POVFS_OK) {
        // Taking the new record out again must succeed for the file to be as it was; when
        // it does not, the request fails as an input/output error.
        bool undone = !written || removeRecordAt(b, address) == POVFS_OK;
        for (std::uint32_t i = 1; i <= inserted; ++i)
            undone = b.indexes[i]->deleteCurrent() == IndexResult::kOk && undone;
        return undone ? failure : POVFS_IO_ERROR;
    }
    std::memcpy(keyArea, b.keyIn(record, k), b.key(k).keyLength);
    b.fixed().recordCount += 1;
    return duplicate ? POVFS_DUPLICATE_ALTERNATE : POVFS_OK;
}

int rewriteRecord(IsamFileBlock& b, const std::uint8_t* record, std::uint32_t length,
                  std::uint8_t* keyArea, std::uint32_t k) {
    if (!b.isOpen()) return POVFS_NOT_OPEN;
    if (!b.writable()) return POVFS_IO_ERROR;
    const IsamHeaderFixed& h = b.fixed();
    if (length < h.shortestRecord || length > h.maxRecordLength) return POVFS_RECORD_TOO_SHORT;
    if (k >= b.keyCount()) return POVFS_BAD_KEY_NUMBER;
    if (b.pages && length > b.pages->longestRecord()) return POVFS_OLD_RECORD_TOO_LONG;
    const std::uint32_t n = b.keyCount();
    const std::uint32_t primaryLength = b.key(0).keyLength;

    IndexEntry entry;
    const IndexResult r = b.indexes[k]->current(entry);
    if (r == IndexResult::kEndOfIndex) return POVFS_NO_RECORD;
    if (r != IndexResult::kOk) return mapIndex(r);
    RecordRef target;
    if (int st = recordOf(b, k, entry.key, entry.data, target)) return st;
    const KeyBuffer& primary = target.primary;
    const std::uint32_t address = target.address;
    if (std::memcmp(b.keyIn(record, 0), primary.data(), primaryLength) != 0)
        return POVFS_NO_CURRENT_RECORD;

    Bytes oldView;
    if (int st = readRecordAt(b, address, oldView)) return st;
    // The record must be the one the index names before anything is changed for it.
    if (!keyInRecordIs(b, oldView, 0, primary.data()) || !keyInRecordIs(b, oldView, k, entry.key))
        return POVFS_FILE_DAMAGED;
    const std::vector<std::uint8_t> old(oldView.begin(), oldView.end());
    if (old.size() < h.shortestRecord) return POVFS_IO_ERROR;

    std::vector<bool> changed(n, false);
    for (std::uint32_t i = 1; i < n; ++i)
        changed[i] =
            std::memcmp(b.keyIn(record, i), b.keyIn(old.data(), i), b.key(i).keyLength) != 0;

    // A changed unique key must be free. The check ends on the record being rewritten: from
    // here on the cursor of every checked index stands on it, even when the request fails,
    // and its reader goes on with the entry that followed it.
    for (std::uint32_t i = 1; i < n; ++i) {
        if (!changed[i] || hasDuplicates(b, i)) continue;
        IndexEntry e;
        const IndexResult found =
            b.indexes[i]->search(b.keyIn(record, i), search_condition::kEqual, e);
        b.indexes[i]->search(b.keyIn(old.data(), i), search_condition::kEqual, e);
        if (found == IndexResult::kOk) return POVFS_DUPLICATE_KEY;
    }

    // Move each changed entry: find it, delete it, insert it under its new key, with the
    // reader's place saved around the move.
    b.changes += 1;
    for (std::uint32_t i = 1; i < n; ++i) {
        if (!changed[i]) continue;
        Btree& index = *b.indexes[i];
        const std::uint8_t* oldKey = b.keyIn(old.data(), i);
        const SavedPosition place = savePosition(index, oldKey, primary.data());
        IndexEntry e;
        if (IndexResult r2 = index.findExact(oldKey, primary.data(), e); failed(r2))
            return mapIndex(r2);
        if (IndexResult r2 = index.deleteCurrent(); failed(r2)) return mapIndex(r2);
        if (IndexResult r2 = index.insert(b.keyIn(record, i), primary.data()); failed(r2))
            return mapIndex(r2);
        restorePosition(index, place);
    }

    std::uint32_t newAddress = address;
    int st = b.pages ? b.pages->rewrite(address, Bytes(record, length), newAddress)
                     : b.records->write(Bytes(record, length), true, newAddress);
    if (st == POVFS_OK && newAddress != address) {
        if (IndexResult r2 = b.indexes[0]->adjustData(primary.data(), 1, newAddress - address);
            failed(r2))
            st = mapIndex(r2);
    }
    std::memcpy(keyArea, b.keyIn(record, k), b.key(k).keyLength);
    return st;
}

int deleteRecord(IsamFileBlock& b) {
    if (!b.isOpen()) return POVFS_NOT_OPEN;
    // Nothing of an input open reaches the disk, so a delete there is refused up front
    // instead of changing the cached indexes before failing.
    if (!b.writable()) return POVFS_IO_ERROR;
    const std::uint32_t r = b.keyOfReference;
    const std::uint32_t n = b.keyCount();
    IndexEntry entry;
    if (IndexResult res = b.indexes[r]->current(entry); failed(res)) return mapIndex(res);
    RecordRef target;
    if (int st = recordOf(b, r, entry.key, entry.data, target)) return st;
    const KeyBuffer& primary = target.primary;
    const std::uint32_t address = target.address;
    Bytes view;
    if (int st = readRecordAt(b, address, view)) return st;
    // Never free a slot that does not hold the record the index names.
    if (!keyInRecordIs(b, view, 0, primary.data()) || !keyInRecordIs(b, view, r, entry.key))
        return POVFS_FILE_DAMAGED;
    b.changes += 1;
    if (n > 1) {
        const std::vector<std::uint8_t> old(view.begin(), view.end());
        if (old.size() < b.fixed().shortestRecord) return POVFS_IO_ERROR;
        for (std::uint32_t i = 1; i < n; ++i) {
            IndexEntry e;
            if (IndexResult res =
                    b.indexes[i]->findExact(b.keyIn(old.data(), i), primary.data(), e);
                failed(res))
                return mapIndex(res);
            if (IndexResult res = b.indexes[i]->deleteCurrent(); failed(res)) return mapIndex(res);
        }
    }
    if (IndexResult res = b.indexes[0]->deleteCurrent(); failed(res)) return mapIndex(res);
    if (int st = removeRecordAt(b, address)) return st;
    b.fixed().recordCount -= 1;
    return POVFS_OK;
}

int getAttributes(IsamFileBlock& b, std::uint8_t* data, std::uint32_t length,
                  std::uint8_t* keyArea) {
    if (!b.isOpen()) return POVFS_NOT_OPEN;
    if (length < sizeof(FileAttributes)) return POVFS_OUT_OF_MEMORY;
    const IsamHeaderFixed& h = b.fixed();
    FileAttributes a;
    std::memcpy(&a, data, sizeof a);  // the block size and reserved fields stay as they are
    a.recordCount = h.recordCount;
    a.minRecordLength = h.minRecordLength;
    a.maxRecordLength = h.maxRecordLength;
    a.thirdLength = h.thirdLength;
    a.numberOfKeys = std::int16_t(h.keyCount);
    a.options = std::int16_t(h.options);
    std::memcpy(data, &a, sizeof a);
    const std::uint32_t n = std::min<std::uint32_t>(h.keyCount, kMaxKeys);
    if (length < sizeof(FileAttributes) + sizeof(KeyDescription) * n) return POVFS_OUT_OF_MEMORY;
    for (std::uint32_t i = 0; i < n; ++i) {
        const KeyTableEntry& key = b.key(i);
        KeyDescription d;
        std::memcpy(&d, data + sizeof a + sizeof d * i, sizeof d);
        d.position = std::uint16_t(key.keyOffset + 1);
        d.length = key.keyLength;
        d.flags = key.flags;
        d.type = key.keyType;
        std::memcpy(data + sizeof a + sizeof d * i, &d, sizeof d);
    }
    if (keyArea) *keyArea = 0;
    return POVFS_OK;
}

}  // namespace qel::filesys::indexed
