#include "indexed/journaled_requests.h"

#include <array>
#include <cstring>
#include <new>
#include <span>

#include "indexed/indexed_open.h"
#include "indexed/indexed_requests.h"
#include "indexed/isam_status.h"
#include "povroqfs.h"

namespace qel::filesys::indexed {

namespace {

using journal::EntryKind;

// Logs a request that succeeded; marks the open failed when one that changed something did
// not (`cleanRefusal` names the one status a request undoes completely).
int settle(IsamFileBlock& b, int st, std::uint64_t changesBefore, EntryKind kind,
           std::span<const std::uint8_t> payload, int cleanRefusal) {
    if (st != POVFS_OK && st != POVFS_DUPLICATE_ALTERNATE) {
        if (b.changes != changesBefore && st != cleanRefusal) b.failed = true;
        return st;
    }
    if (!b.journal) return st;
    if (int err = b.journal->logRequest(kind, payload)) {
        // Not logged, so not done: the close takes the file back to the request before.
        b.failed = true;
        const int mapped = statusFromSystemError(err);
        return mapped == POVFS_OK ? POVFS_IO_ERROR : mapped;
    }
    if (b.journal->checkpointDue()) {
        // A checkpoint that cannot be written (a full disk) is tried again after the next
        // request; until one succeeds the journal simply grows.
        try {
            checkpointIndexedFile(b);
        } catch (const std::bad_alloc&) {
            // The request is logged and stands; the half-written checkpoint is mended by
            // the close, from the journal.
            b.failed = true;
        }
    }
    return st;
}

// The primary key of the record a delete will remove: the current entry of the key of
// reference, through index 0 for an alternate key.
bool currentPrimaryKey(IsamFileBlock& b, std::array<std::uint8_t, kMaxStoredKeyLength>& out) {
    const std::uint32_t r = b.keyOfReference;
    if (r >= b.keyCount()) return false;
    IndexEntry entry;
    if (b.indexes[r]->current(entry) != IndexResult::kOk) return false;
    std::memcpy(out.data(), r == 0 ? entry.key : entry.data, b.key(0).keyLength);
    return true;
}

// Runs a changing request: memory that runs out half way leaves the open failed, since
// what it holds may be half changed.
template <typename Request>
int guarded(IsamFileBlock& b, Request&& request) {
    const std::uint64_t before = b.changes;
    try {
        return request(before);
    } catch (const std::bad_alloc&) {
        if (b.changes != before) b.failed = true;
        return POVFS_OUT_OF_MEMORY;
    }
}

}  // namespace

int journaledWrite(IsamFileBlock& b, const std::uint8_t* record, std::uint32_t length,
                   std::uint8_t* keyArea, std::uint32_t k) {
    return guarded(b, [&](std::uint64_t before) {
        const int st = writeRecord(b, record, length, keyArea, k);
        return settle(b, st, before, EntryKind::kWrite, {record, length}, POVFS_DUPLICATE_KEY);
    });
}

int journaledRewrite(IsamFileBlock& b, const std::uint8_t* record, std::uint32_t length,
                     std::uint8_t* keyArea, std::uint32_t k) {
    return guarded(b, [&](std::uint64_t before) {
        const int st = rewriteRecord(b, record, length, keyArea, k);
        return settle(b, st, before, EntryKind::kRewrite, {record, length}, -1);
    });
}

int journaledDelete(IsamFileBlock& b) {
    return guarded(b, [&](std::uint64_t before) {
        std::array<std::uint8_t, kMaxStoredKeyLength> primary{};
        const bool known =
            b.isOpen() && b.writable() && currentPrimaryKey(b, primary);
        const int st = deleteRecord(b);
        if (st == POVFS_OK && !known) {
            // Cannot happen: a delete that succeeded had a current entry.
            b.failed = true;
            return int(POVFS_IO_ERROR);
        }
        return settle(b, st, before, EntryKind::kDelete, {primary.data(), b.key(0).keyLength}, -1);
    });
}

}  // namespace qel::filesys::indexed
