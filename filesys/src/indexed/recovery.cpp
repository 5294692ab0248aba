#include "indexed/recovery.h"

#include <array>
#include <memory>
#include <string>

#include "indexed/indexed_open.h"
#include "indexed/indexed_requests.h"
#include "indexed/isam_status.h"
#include "indexed/journal.h"
#include "povroqfs.h"

namespace qel::filesys::indexed {

namespace {

using journal::EntryKind;

int removeJournal(const std::string& name, bool durable) {
    if (int err = platform::File::remove(name.c_str())) return statusFromSystemError(err);
    if (durable) {
        if (int err = platform::File::syncDirectoryOf(name.c_str()))
            return statusFromSystemError(err);
    }
    return POVFS_OK;
}

// Puts the record of a request that succeeded before, by the primary key it names, in the
// position the request had.
int positionOnPrimary(IsamFileBlock& b, const std::uint8_t* primary) {
    IndexEntry entry;
    if (b.indexes[0]->search(primary, search_condition::kEqual, entry) != IndexResult::kOk)
        return POVFS_FILE_DAMAGED;
    b.keyOfReference = 0;
    return POVFS_OK;
}

int replayOne(IsamFileBlock& b, const JournalContents::Redo& redo) {
    std::array<std::uint8_t, kMaxStoredKeyLength> keyArea{};
    const auto length = std::uint32_t(redo.payload.size());
    const std::uint8_t* bytes = redo.payload.data();
    switch (redo.kind) {
        case EntryKind::kWrite: {
            const int st = writeRecord(b, bytes, length, keyArea.data(), 0);
            return st == POVFS_OK || st == POVFS_DUPLICATE_ALTERNATE ? POVFS_OK : st;
        }
        case EntryKind::kRewrite:
            if (length < b.fixed().shortestRecord) return POVFS_FILE_DAMAGED;
            if (int st = positionOnPrimary(b, b.keyIn(bytes, 0))) return st;
            return rewriteRecord(b, bytes, length, keyArea.data(), 0);
        case EntryKind::kDelete:
            if (length != b.key(0).keyLength) return POVFS_FILE_DAMAGED;
            if (int st = positionOnPrimary(b, bytes)) return st;
            return deleteRecord(b);
        default:
            return POVFS_FILE_DAMAGED;
    }
}

// Opens the file as it stands at the checkpoint, replays the requests and writes the
// result. The journal file goes with the block and is closed when it is released.
int replay(const char* name, platform::File& data, platform::File journalFile,
           const JournalContents& contents, bool durable) {
    auto block = std::make_unique<IsamFileBlock>();
    block->name = name;
    block->durable = durable;
    block->file.file = std::move(data);
    block->journal = Journal::resume(std::move(journalFile), Journal::nameFor(name),
                                     contents.header, contents.validEnd, durable);
    block->file.journal = block->journal.get();
    int st = reloadForRecovery(*block);
    // A file that cannot be read now is not thereby damaged; one that reads wrongly is.
    if (st != POVFS_OK && st != POVFS_OUT_OF_MEMORY && st != POVFS_IO_ERROR &&
        st != POVFS_ACCESS_DENIED)
        st = POVFS_FILE_DAMAGED;
    for (std::size_t i = 0; st == POVFS_OK && i < contents.redo.size(); ++i) {
        st = replayOne(*block, contents.redo[i]);
        // A request that succeeded once and fails now means file and journal disagree.
        if (st != POVFS_OK && st != POVFS_IO_ERROR && st != POVFS_OUT_OF_MEMORY &&
            st != POVFS_ACCESS_DENIED)
            st = POVFS_FILE_DAMAGED;
    }
    if (st == POVFS_OK) st = writeOpenState(*block);
    dropOpenState(*block);
    data = std::move(block->file.file);
    return st;
}

// The journal left beside a data file, read whole.
struct LeftJournal {
    bool exists = false;
    platform::File file;
    JournalContents contents;
    JournalRead read = JournalRead::kNone;
};

int readLeftJournal(const std::string& journalName, LeftJournal& out) {
    if (!platform::File::exists(journalName.c_str())) return POVFS_OK;
    if (int err = platform::File::open(journalName.c_str(),
                                       platform::FileAccess::kReadWriteExclusive, out.file))
        return statusFromSystemError(err);
    out.exists = true;
    out.read = readJournal(out.file, out.contents);
    return POVFS_OK;
}

}  // namespace

int discardIndexedJournal(const char* name, bool durable) {
    const std::string journalName = Journal::nameFor(name);
    LeftJournal left;
    if (int st = readLeftJournal(journalName, left)) return st;
    if (!left.exists) return POVFS_OK;
    left.file.close();
    // A file of another kind under that name stays; the next open reports it.
    if (left.read == JournalRead::kForeign) return POVFS_OK;
    return removeJournal(journalName, durable);
}

int recoverIndexedFile(const char* name, platform::File& data, bool durable) {
    const std::string journalName = Journal::nameFor(name);
    LeftJournal left;
    if (int st = readLeftJournal(journalName, left)) return st;
    if (!left.exists) return POVFS_OK;
    platform::File& journalFile = left.file;
    const JournalContents& contents = left.contents;
    switch (left.read) {
        case JournalRead::kError:
            return POVFS_IO_ERROR;
        case JournalRead::kNone:
            // Its header was never written whole, so the data file was not touched under it.
            journalFile.close();
            return removeJournal(journalName, durable);
        case JournalRead::kForeign:
            // Not ours: left alone, and the file cannot be trusted to be sound.
            return POVFS_FILE_DAMAGED;
        case JournalRead::kEntries:
            break;
    }

    // Back to the checkpoint: the original bytes, oldest image last, then the old end.
    const std::uint64_t end = contents.header.checkpointEnd;
    std::uint64_t size = 0;
    if (int err = data.size(size)) return statusFromSystemError(err);
    if (size < end) return POVFS_FILE_DAMAGED;
    for (auto it = contents.undo.rbegin(); it != contents.undo.rend(); ++it) {
        if (it->offset > end || it->bytes.size() > end - it->offset) return POVFS_FILE_DAMAGED;
        if (int err = data.writeAt(it->offset, std::as_bytes(std::span(it->bytes))))
            return statusFromSystemError(err);
    }
    if (int err = data.truncate(end)) return statusFromSystemError(err);
    if (durable) {
        if (int err = data.syncData()) return statusFromSystemError(err);
    }

    if (!contents.redo.empty()) {
        // Entries made while replaying follow the whole ones, in the same generation.
        if (int err = journalFile.truncate(contents.validEnd)) return statusFromSystemError(err);
        if (int st = replay(name, data, std::move(journalFile), contents, durable)) return st;
    } else {
        journalFile.close();
    }
    return removeJournal(journalName, durable);
}

}  // namespace qel::filesys::indexed
