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

// The mapping starts this small (a nearly full disk still takes a writer) and doubles,
// by at most kLargestGrowth at a time.
constexpr std::uint64_t kGrowth = std::uint64_t(64) << 10;
constexpr std::uint64_t kLargestGrowth = std::uint64_t(8) << 20;

std::span<const std::uint8_t> bytesOf(const void* p, std::size_t n) {
    return {static_cast<const std::uint8_t*>(p), n};
}

std::uint32_t headerChecksum(const Header& h) {
    return crc32c(0, bytesOf(&h, offsetof(Header, checksum)));
}

// An entry's checksum starts from its place in the journal, so that an old entry left behind
// a newer generation's end can never pass for one written there.
std::uint32_t entryChecksumStart(std::uint64_t offset, const EntryHeader& e) {
    return crc32c(crc32c(0, bytesOf(&offset, sizeof offset)),
                  bytesOf(&e, offsetof(EntryHeader, checksum)));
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
    // Recovery has removed any journal of ours: whatever has the name now is not ours.
    if (int err = platform::File::createNew(name.c_str(), file)) return err;
    std::unique_ptr<Journal> j(new Journal(std::move(file), name, durable));
    j->checkpointEnd_ = dataEnd;
    j->resetSaved();
    // The first header is written in one call (a killed process leaves it whole or not at
    // all). Durable requests sync the journal anyway, so they write it; the others store
    // into a mapping; when not even its first blocks can be had, they are written too.
    int err = j->writeHeader();
    if (!err && !durable) j->reserve(kGrowth);
    // The journal's name must survive a power cut before the data file depends on it.
    if (!err && durable) err = j->file_.syncData();
    if (!err && durable) err = platform::File::syncDirectoryOf(name.c_str());
    if (err) {
        j->remove();
        return err;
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
    j->resetSaved();
    return j;
}

void Journal::resetSaved() {
    saved_.clear();
}

int Journal::writeHeader() {
    Header h{};
    std::memcpy(h.magic, journal::kMagic, sizeof h.magic);
    h.formatVersion = journal::kFormatVersion;
    h.generation = generation_;
    h.checkpointEnd = checkpointEnd_;
    h.checksum = headerChecksum(h);
    if (int err = store(0, bytesOf(&h, sizeof h))) return err;
    end_ = sizeof h;
    return 0;
}

int Journal::reserve(std::uint64_t end) {
    if (end <= capacity_) return 0;
    std::uint64_t wanted =
        std::max(end, capacity_ + std::clamp(capacity_, kGrowth, kLargestGrowth));
    wanted = (wanted + kGrowth - 1) / kGrowth * kGrowth;
    if (int err = file_.allocate(wanted)) return err;
    if (int err = mapping_.map(file_.descriptor(), wanted)) {
        // Without a mapping the entries are written; what was stored is in the file.
        capacity_ = 0;
        return err;
    }
    capacity_ = wanted;
    return 0;
}

int Journal::store(std::uint64_t offset, std::span<const std::uint8_t> first,
                   std::span<const std::uint8_t> second, std::span<const std::uint8_t> third) {
    const std::size_t n = first.size() + second.size() + third.size();
    if (capacity_ != 0) {
        if (int err = reserve(offset + n)) return err;
    }
    if (capacity_ != 0) {
        auto* at = reinterpret_cast<std::uint8_t*>(mapping_.bytes().data()) + offset;
        for (auto part : {first, second, third}) {
            if (!part.empty()) std::memcpy(at, part.data(), part.size());
            at += part.size();
        }
        return 0;
    }
    // One write an entry: a killed process leaves it whole or torn, never interleaved.
    thread_local std::vector<std::uint8_t> joined;
    joined.resize(n);
    std::uint8_t* at = joined.data();
    for (auto part : {first, second, third}) {
        if (!part.empty()) std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    return file_.writeAt(offset, std::as_bytes(std::span(joined)));
}

int Journal::append(EntryKind kind, std::span<const std::uint8_t> prefix,
                    std::span<const std::uint8_t> payload) {
    EntryHeader e{};
    e.kind = std::uint32_t(kind);
    e.payloadLength = std::uint32_t(prefix.size() + payload.size());
    e.generation = generation_;
    if (prefix.size() + payload.size() > journal::kMaxPayload)
        return platform::system_error::kGeneralFailure;
    std::uint32_t crc = entryChecksumStart(end_, e);
    crc = crc32c(crc, prefix);
    e.checksum = crc32c(crc, payload);
    if (int err = store(end_, bytesOf(&e, sizeof e), prefix, payload)) return err;
    end_ += sizeof e + prefix.size() + payload.size();
    return 0;
}

int Journal::beforeWrite(DataFile& data, std::uint64_t offset, std::size_t length) {
    // Images whose sync failed are not known to be on disk: no data write until they are.
    if (syncOwed_) {
        if (int err = file_.syncData()) return err;
        syncOwed_ = false;
    }
    if (length == 0 || offset >= checkpointEnd_) return 0;
    const std::uint64_t stop = std::min<std::uint64_t>(offset + length, checkpointEnd_);
    // The first saved range that ends at or after `offset` (ranges touching it merge).
    auto it = saved_.upper_bound(offset);
    if (it != saved_.begin() && std::prev(it)->second >= offset) --it;
    if (it != saved_.end() && it->first <= offset && it->second >= stop) return 0;

    bool appended = false;
    std::vector<std::uint8_t> original;
    std::uint64_t from = offset;
    std::uint64_t mergedStart = offset;
    while (from < stop) {
        if (it != saved_.end() && it->first <= from) {
            mergedStart = std::min(mergedStart, it->first);
            from = std::max(from, it->second);
            it = saved_.erase(it);
            continue;
        }
        std::uint64_t gapEnd = it != saved_.end() ? std::min(stop, it->first) : stop;
        gapEnd = std::min<std::uint64_t>(gapEnd, from + journal::kMaxUndoPiece);
        original.resize(std::size_t(gapEnd - from));
        std::size_t got = 0;
        int err = data.read(from, original, got);
        // The data file never shrinks below the checkpoint's end while it is open.
        if (!err && got != original.size()) err = platform::system_error::kGeneralFailure;
        std::uint8_t where[journal::kUndoOffsetSize];
        std::memcpy(where, &from, sizeof where);
        if (!err) err = append(EntryKind::kUndo, where, original);
        if (err) {
            // What was saved so far stays known as saved.
            if (from > mergedStart) saved_[mergedStart] = from;
            return err;
        }
        appended = true;
        from = gapEnd;
    }
    // A range ending where the next one starts joins it.
    std::uint64_t mergedEnd = std::max(from, stop);
    if (it != saved_.end() && it->first <= mergedEnd) {
        mergedEnd = std::max(mergedEnd, it->second);
        saved_.erase(it);
    }
    saved_[mergedStart] = mergedEnd;
    if (appended && durable_) {
        if (int err = file_.syncData()) {
            syncOwed_ = true;
            return err;
        }
    }
    return 0;
}

int Journal::logRequest(EntryKind kind, std::span<const std::uint8_t> payload) {
    if (!logsRequests_) return 0;
    const std::uint64_t entryStart = end_;
    if (int err = append(kind, {}, payload)) return err;
    if (!durable_) return 0;
    if (int err = file_.syncData()) {
        // The request fails, so its entry must not be replayed: cut it off again.
        end_ = entryStart;
        file_.truncate(entryStart);
        syncOwed_ = true;
        return err;
    }
    return 0;
}

int Journal::checkpoint(std::uint64_t dataEnd) {
    generation_ += 1;
    checkpointEnd_ = dataEnd;
    resetSaved();
    // The new header makes every entry behind it stale (they carry an older generation);
    // a written journal is cut after it, a mapped one keeps its blocks for the next entries.
    if (int err = writeHeader()) return err;
    // The new header is on disk before the old entries go, so that a power cut never meets
    // the old header without its entries.
    if (durable_) {
        if (int err = file_.syncData()) return err;
    }
    if (capacity_ == 0) {
        if (int err = file_.truncate(end_)) return err;
    }
    return durable_ ? file_.syncData() : 0;
}

int Journal::remove() {
    mapping_.reset();
    capacity_ = 0;
    int err = file_.isOpen() ? file_.close() : 0;
    if (int e = platform::File::remove(name_.c_str()); e && !err) err = e;
    if (!err && durable_) err = platform::File::syncDirectoryOf(name_.c_str());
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
    if (std::memcmp(h.magic, journal::kMagic, sizeof h.magic) != 0) {
        // Zeros are a header that never reached the file; anything else is not a journal.
        const bool zeros = std::all_of(all.begin(), all.begin() + sizeof(Header),
                                       [](std::uint8_t b) { return b == 0; });
        return zeros ? JournalRead::kNone : JournalRead::kForeign;
    }
    if (h.formatVersion != journal::kFormatVersion || h.checksum != headerChecksum(h))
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
        if (e.checksum != crc32c(entryChecksumStart(at, e), payload)) break;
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
