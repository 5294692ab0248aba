// The journal of an indexed file open for writing (layout in journal_format.h).
//
// While the file is open, every write to the data file goes through beforeWrite first: the
// original bytes of each block below the checkpoint's end are saved once per checkpoint.
// Each request that changed the file appends its redo entry before it returns. A
// checkpoint (after everything held in memory reached the data file) starts a new
// generation with an empty journal.
//
// Against a killed process nothing needs syncing: the kernel keeps every write made before
// the death. Entries are then stored straight into a shared mapping of the journal, whose
// blocks are allocated ahead, so that a request costs no system call. With durable writes
// on, entries are written and the journal is synced before any data overwrite that depends
// on it and after every redo entry, so a power cut loses nothing acknowledged.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "indexed/journal_format.h"
#include "platform/file.h"
#include "platform/writable_view.h"

namespace qel::filesys::indexed {

struct DataFile;

class Journal {
  public:
    // The journal's file name for a data file.
    static std::string nameFor(const char* dataFileName);

    // Creates (or empties) the journal for a data file of `dataEnd` bytes that is sound now.
    // Returns 0 or a system error.
    static int start(const std::string& name, std::uint64_t dataEnd, bool durable,
                     std::unique_ptr<Journal>& out);

    // Takes over a journal being recovered: new undo entries go after `validEnd` in the same
    // generation, and requests are not logged (they are the ones being replayed).
    static std::unique_ptr<Journal> resume(platform::File file, std::string name,
                                           const journal::Header& header, std::uint64_t validEnd,
                                           bool durable);

    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Saves the original bytes of [offset, offset + length) of the data file where they lie
    // below the checkpoint's end and were not saved since. 0 or a system error; on error the
    // data write must not happen.
    int beforeWrite(DataFile& data, std::uint64_t offset, std::size_t length);

    // Appends the redo entry of a request that changed the file. 0 or a system error.
    int logRequest(journal::EntryKind kind, std::span<const std::uint8_t> payload);

    // Everything is in the data file, which is `dataEnd` bytes long: a new generation.
    int checkpoint(std::uint64_t dataEnd);

    // Clean close: the journal goes. 0 or a system error.
    int remove();

    bool logsRequests() const { return logsRequests_; }
    bool durable() const { return durable_; }
    // Bytes written since the last checkpoint.
    std::uint64_t bytesSinceCheckpoint() const { return end_ - sizeof(journal::Header); }
    // A checkpoint is due once the journal holds this much beyond the data file's size at
    // the last checkpoint (up to 512 MB of it): every byte of the file may need saving once
    // between two checkpoints, and the requests still get room. It bounds both the
    // journal's size and the work of a recovery.
    bool checkpointDue() const {
        const std::uint64_t forTheFile =
            thresholdFollowsFile_ ? std::min<std::uint64_t>(checkpointEnd_, 512u << 20) : 0;
        return bytesSinceCheckpoint() >= checkpointAfterBytes_ + forTheFile;
    }
    // Tests: a checkpoint after `bytes` of journal, whatever the file's size.
    void setCheckpointAfterBytes(std::uint64_t bytes) {
        checkpointAfterBytes_ = bytes;
        thresholdFollowsFile_ = false;
    }

  private:
    Journal(platform::File file, std::string name, bool durable);
    int writeHeader();
    // Stores bytes at `offset`: into the mapping when there is one, else by a write call.
    int store(std::uint64_t offset, std::span<const std::uint8_t> first,
              std::span<const std::uint8_t> second = {}, std::span<const std::uint8_t> third = {});
    // Makes the mapping reach `end`, allocating the journal's blocks ahead.
    int reserve(std::uint64_t end);
    int append(journal::EntryKind kind, std::span<const std::uint8_t> prefix,
               std::span<const std::uint8_t> payload);
    void resetSaved();

    platform::File file_;
    platform::WritableView mapping_;  // the allocated journal, when entries are mapped
    std::uint64_t capacity_ = 0;      // bytes allocated and mapped
    std::string name_;
    bool durable_;
    bool logsRequests_ = true;
    bool syncOwed_ = false;  // a sync of the journal failed: the next data write waits for one
    std::uint32_t generation_ = 1;
    std::uint64_t checkpointEnd_ = 0;
    std::uint64_t end_ = sizeof(journal::Header);
    std::uint64_t checkpointAfterBytes_ = std::uint64_t(32) << 20;
    bool thresholdFollowsFile_ = true;
    // Byte ranges of the data file saved since the checkpoint: start -> end, disjoint and
    // not touching.
    std::map<std::uint64_t, std::uint64_t> saved_;
};

// A journal as read back for recovery.
struct JournalContents {
    struct Undo {
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
    };
    struct Redo {
        journal::EntryKind kind;
        std::vector<std::uint8_t> payload;
    };
    journal::Header header{};
    std::vector<Undo> undo;
    std::vector<Redo> redo;
    std::uint64_t validEnd = 0;  // end of the last whole entry
};

enum class JournalRead {
    kNone,     // no usable header: the journal was never written past its start
    kEntries,  // header and entries (possibly none)
    kError,    // the journal could not be read
    kForeign,  // a file of another kind has the journal's name
};

// Reads every whole entry of the journal open on `file`.
JournalRead readJournal(platform::File& file, JournalContents& out);

}  // namespace qel::filesys::indexed
