#include "indexed/journal.h"

#include <algorithm>
#include <cstring>

#include "indexed/crc32c.h"
#include "indexed/data_file.h"

namespace qel::filesys::indexed {

using journal::EntryHeader;
using journal::EntryKind;
using journal::Header;

namespace {

std::span<const std::uint8_t> bytesOf(const void* p, std::size_t n) {
    return {static_cast<const std::uint8_t*>(p), n};
}

std::uint32_t headerChecksum(const Header& h) {
    return crc32c(0, bytesOf(&h, offsetof(Header, checksum)));
}

std::uint32_t entryChecksum(const EntryHeader& e, std::span<const std::uint8_t> payload) {
    return crc32c(crc32c(0, bytesOf(&e, offsetof(EntryHeader, checksum))), payload);
}

}  // namespace

std::string Journal::nameFor(const char* dataFileName) {
    return std::string(dataFileName) + journal::kNameSuffix;
}

Journal::Journal(platform::File file, std::string name, bool durable)
    : file_(std::move(file)), name_(std::move(name)), durable_(durable) {}

int Journal::start(const std::string& name, std::uint64_t dataEnd, bool durable,
                   std::unique_ptr<Journal>& out) {
    platform::File file;
    if (int err = platform::File::create(name.c_str(), file)) return err;
    std::unique_ptr<Journal> j(new Journal(std::move(file), name, durable));
    j->checkpointEnd_ = dataEnd;
    j->resetSavedBlocks();
    if (int err = j->writeHeader()) return err;
    // The journal's name must survive a power cut before the data file depends on it.
    if (durable) {
        if (int err = j->file_.syncData()) return err;
        if (int err = platform::File::syncDirectoryOf(name.c_str())) return err;
    }
    out = std::move(j);
    return 0;
}

std::unique_ptr<Journal> Journal::resume(platform::File file, std::string name,
                                         const Header& header, std::uint64_t validEnd,
                                         bool durable) {
    std::unique_ptr<Journal> j(new Journal(std::move(file), std::move(name), durable));
    j->generation_ = header.generation;
    j->checkpointEnd_ = header.checkpointEnd;
    j->end_ = validEnd;
    j->logsRequests_ = false;
    j->resetSavedBlocks();
    return j;
}

void Journal::resetSavedBlocks() {
    const std::uint64_t blocks =
        (checkpointEnd_ + journal::kUndoBlockSize - 1) / journal::kUndoBlockSize;
    savedBlocks_.assign(std::size_t((blocks + 63) / 64), 0);
}

int Journal::writeHeader() {
    Header h{};
    std::memcpy(h.magic, journal::kMagic, sizeof h.magic);
    h.formatVersion = journal::kFormatVersion;
    h.generation = generation_;
    h.checkpointEnd = checkpointEnd_;
    h.checksum = headerChecksum(h);
    if (int err = file_.writeAt(0, std::as_bytes(std::span(&h, 1)))) return err;
    end_ = sizeof h;
    return 0;
}

int Journal::append(EntryKind kind, std::span<const std::uint8_t> prefix,
                    std::span<const std::uint8_t> payload) {
    EntryHeader e{};
    e.kind = std::uint32_t(kind);
    e.payloadLength = std::uint32_t(prefix.size() + payload.size());
    e.generation = generation_;
    std::uint32_t crc = crc32c(0, bytesOf(&e, offsetof(EntryHeader, checksum)));
    crc = crc32c(crc, prefix);
    e.checksum = crc32c(crc, payload);
    // One write a entry: a killed process leaves it whole or torn, never interleaved.
    scratch_.resize(sizeof e + prefix.size() + payload.size());
    std::memcpy(scratch_.data(), &e, sizeof e);
    if (!prefix.empty()) std::memcpy(scratch_.data() + sizeof e, prefix.data(), prefix.size());
    if (!payload.empty())
        std::memcpy(scratch_.data() + sizeof e + prefix.size(), payload.data(), payload.size());
    if (int err = file_.writeAt(end_, std::as_bytes(std::span(scratch_)))) return err;
    end_ += scratch_.size();
    return 0;
}

int Journal::beforeWrite(DataFile& data, std::uint64_t offset, std::size_t length) {
    if (length == 0 || offset >= checkpointEnd_) return 0;
    const std::uint64_t last = std::min(offset + length, checkpointEnd_) - 1;
    bool saved = false;
    std::vector<std::uint8_t> original;
    for (std::uint64_t block = offset / journal::kUndoBlockSize;
         block <= last / journal::kUndoBlockSize; ++block) {
        std::uint64_t& word = savedBlocks_[std::size_t(block / 64)];
        const std::uint64_t bit = std::uint64_t(1) << (block % 64);
        if (word & bit) continue;
        const std::uint64_t start = block * journal::kUndoBlockSize;
        const std::uint64_t stop = std::min(start + journal::kUndoBlockSize, checkpointEnd_);
        original.resize(std::size_t(stop - start));
        std::size_t got = 0;
        if (int err = data.read(start, original, got)) return err;
        // The data file never shrinks below the checkpoint's end while it is open.
        if (got != original.size()) return platform::system_error::kGeneralFailure;
        std::uint8_t where[journal::kUndoOffsetSize];
        std::memcpy(where, &start, sizeof where);
        if (int err = append(EntryKind::kUndo, where, original)) return err;
        word |= bit;
        saved = true;
    }
    if (saved && durable_) return file_.syncData();
    return 0;
}

int Journal::logRequest(EntryKind kind, std::span<const std::uint8_t> payload) {
    if (!logsRequests_) return 0;
    if (int err = append(kind, {}, payload)) return err;
    return durable_ ? file_.syncData() : 0;
}

int Journal::checkpoint(std::uint64_t dataEnd) {
    generation_ += 1;
    checkpointEnd_ = dataEnd;
    resetSavedBlocks();
    // The new header makes every entry behind it stale; cutting them only saves space.
    if (int err = writeHeader()) return err;
    if (int err = file_.truncate(end_)) return err;
    return durable_ ? file_.syncData() : 0;
}

int Journal::remove() {
    int err = file_.isOpen() ? file_.close() : 0;
    if (int e = platform::File::remove(name_.c_str()); e && !err) err = e;
    return err;
}

JournalRead readJournal(platform::File& file, JournalContents& out) {
    out = JournalContents{};
    std::uint64_t size = 0;
    if (file.size(size) != 0) return JournalRead::kError;
    if (size < sizeof(Header)) return JournalRead::kNone;
    std::vector<std::uint8_t> all;
    try {
        all.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        return JournalRead::kError;
    }
    std::size_t got = 0;
    if (file.readAt(0, std::as_writable_bytes(std::span(all)), got) != 0 || got != all.size())
        return JournalRead::kError;
    std::memcpy(&out.header, all.data(), sizeof(Header));
    const Header& h = out.header;
    if (std::memcmp(h.magic, journal::kMagic, sizeof h.magic) != 0 ||
        h.formatVersion != journal::kFormatVersion || h.checksum != headerChecksum(h))
        return JournalRead::kNone;

    std::uint64_t at = sizeof(Header);
    while (at + sizeof(EntryHeader) <= size) {
        EntryHeader e;
        std::memcpy(&e, all.data() + at, sizeof e);
        if (e.generation != h.generation || e.payloadLength > journal::kMaxPayload ||
            at + sizeof e + e.payloadLength > size)
            break;
        const auto payload = std::span<const std::uint8_t>(all.data() + at + sizeof e,
                                                           e.payloadLength);
        if (e.checksum != entryChecksum(e, payload)) break;
        const auto kind = EntryKind(e.kind);
        if (kind == EntryKind::kUndo) {
            if (payload.size() < journal::kUndoOffsetSize) break;
            JournalContents::Undo u;
            std::memcpy(&u.offset, payload.data(), journal::kUndoOffsetSize);
            u.bytes.assign(payload.begin() + journal::kUndoOffsetSize, payload.end());
            out.undo.push_back(std::move(u));
        } else if (kind == EntryKind::kWrite || kind == EntryKind::kRewrite ||
                   kind == EntryKind::kDelete) {
            out.redo.push_back({kind, std::vector<std::uint8_t>(payload.begin(), payload.end())});
        } else {
            break;
        }
        at += sizeof e + e.payloadLength;
    }
    out.validEnd = at;
    return JournalRead::kEntries;
}

}  // namespace qel::filesys::indexed
