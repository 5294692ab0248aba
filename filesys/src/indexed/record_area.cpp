/*
 * Stores and frees the record slots of the data file and hands out index pages. A slot is a 4-byte
 * header (a kind-and-flags byte and a 24-bit little-endian length that counts header and record),
 * then the record, then optional slack. Free slots are chained through their first 12 bytes into
 * lists whose heads live in the referenced header: one list, or lists per length class when record
 * lengths vary; free pages form a list headed by firstFreePage. Writable opens of files with short
 * records gather new records in an append buffer. Reads look there, then in the mapped view, then
 * in the file, and read and write remember the current slot so that a rewrite can reuse it in
 * place.
 */
#include "indexed/record_area.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>

#include "indexed/isam_status.h"

namespace qel::filesys::indexed {

namespace {

constexpr std::uint32_t kAppendBufferSize = 65536;
constexpr std::uint32_t kAppendMaxRecord = 32760;
// A free slot's links: the 4-byte slot header, the next free slot's address and that slot's size.
constexpr std::uint32_t kFreeLinksSize = 12;
// Slots are addressed by 32-bit offsets and their length field has 24 bits.
constexpr std::uint64_t kMaxAddress = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxSlotLength = 0xFFFFFFu;
// A first read of a slot takes this much, so most records need one call.
constexpr std::size_t kFirstRead = 4096;

// Example: bytes 1 to 3 of 0x10, 0x02, 0x00 give 0x210 = 528.
std::uint32_t slotLength(const std::uint8_t* p) {
    return std::uint32_t(p[1]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]) << 16;
}

void setSlotLength(std::uint8_t* p, std::uint32_t length) {
    p[1] = std::uint8_t(length);
    p[2] = std::uint8_t(length >> 8);
    p[3] = std::uint8_t(length >> 16);
}

}  // namespace

RecordArea::RecordArea(DataFile& file, IsamHeaderFixed& header, bool writable)
    : file_(file), header_(header), writable_(writable) {
    // Lengths and page size are copied once; header_ stays a reference because the free list heads
    // are updated in it.
    headerLength_ = header_.headerLength;
    pageSize_ = header_.pageSize;
    minRecord_ = header_.minRecordLength;
    maxRecord_ = header_.maxRecordLength;
    shortest_ = header_.shortestRecord;
}

int RecordArea::setUp() {
    // setUp must run before any read or write: it fixes the class count, the known end of the file
    // and the buffers.
    if (maxRecord_ > kLongestRecord) return POVFS_OUT_OF_MEMORY;
    // A file whose records all have one length keeps a single free list without sizes; any other
    // file sorts its free slots into classes by length.
    classCount_ = minRecord_ != maxRecord_ ? 5 : 1;
    appendOffset_ = 0;
    appendFill_ = 0;
    std::uint64_t end = 0;
    if (int err = file_.size(end)) return statusFromSystemError(err);
    fileEnd_ = end;
    try {
        // Room for the slot header, the record and a slack length word behind it.
        recordBuffer_.assign(std::size_t(maxRecord_) + 8, 0);
        // Without the append buffer (an input open, or records longer than kAppendMaxRecord) each
        // new record is written to the file at once.
        if (writable_ && maxRecord_ <= kAppendMaxRecord) appendBuffer_.assign(kAppendBufferSize, 0);
    } catch (const std::bad_alloc&) {
        return POVFS_OUT_OF_MEMORY;
    }
    return POVFS_OK;
}

std::uint32_t RecordArea::classOf(std::uint32_t length) const {
    // Example with shortest_ 10 and maxRecord_ 110: length 60 gives 5 * 50 / 100 + 1 = 3, length
    // 109 gives 5, length 110 gives 6, and any length up to 10 gives 1.
    if (classCount_ == 1 || maxRecord_ <= shortest_) return 1;
    if (length >= maxRecord_) return 6;
    if (length <= shortest_) return 1;
    return std::uint32_t(5ull * (length - shortest_) / (maxRecord_ - shortest_)) + 1;
}

std::uint32_t RecordArea::classHeadAddress(std::uint32_t cls) const {
    return header_.freeClasses[cls - 1].firstAddress;
}
std::uint32_t RecordArea::classHeadSize(std::uint32_t cls) const {
    return header_.freeClasses[cls - 1].firstSize;
}
void RecordArea::setClassHead(std::uint32_t cls, std::uint32_t address, std::uint32_t size) {
    // FreeClassHead is built with the size first, then the address.
    header_.freeClasses[cls - 1] = FreeClassHead{size, address};
}

bool RecordArea::inAppendBuffer(std::uint32_t address) const {
    // The sum is taken in 64 bits, so offset plus fill cannot wrap.
    return appendFill_ != 0 && address >= appendOffset_ &&
           std::uint64_t(address) < std::uint64_t(appendOffset_) + appendFill_;
}

int RecordArea::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (int err = file_.write(offset, bytes)) return statusFromSystemError(err);
    // fileEnd_ only grows, and only after a successful write.
    fileEnd_ = std::max(fileEnd_, offset + bytes.size());
    return POVFS_OK;
}

// Writes the buffered records; the buffer then continues right after them.
// A failed write keeps the buffer as it was, so that nothing acknowledged is dropped.
int RecordArea::flushAppend() {
    if (appendFill_ == 0) return POVFS_OK;
    if (int st = writeAt(appendOffset_, std::span(appendBuffer_.data(), appendFill_))) return st;
    appendOffset_ += appendFill_;
    appendFill_ = 0;
    return POVFS_OK;
}

int RecordArea::flush() {
    return flushAppend();
}

int RecordArea::readSlotBytes(std::uint32_t address, std::span<std::uint8_t> out,
                              std::size_t& got) {
    got = 0;
    if (inAppendBuffer(address)) {
        // From the append buffer only the bytes actually buffered are returned, so got may fall
        // short of out.size().
        std::size_t at = address - appendOffset_;
        got = std::min<std::size_t>(out.size(), appendFill_ - at);
        std::memcpy(out.data(), appendBuffer_.data() + at, got);
        return POVFS_OK;
    }
    if (address < headerLength_) return POVFS_IO_ERROR;
    if (int err = file_.read(address, out, got)) return statusFromSystemError(err);
    return POVFS_OK;
}

// The header of the slot an index leads to must be a record slot whose record fits the
// file's limits; anything else means the index points at the wrong place.
bool RecordArea::slotHeaderSound(const std::uint8_t* slot) const {
    const std::uint32_t length = slotLength(slot);
    // length counts the 4 header bytes, so it is tested against 4 before the subtraction; the
    // record length, length - 4, must lie between shortest_ and maxRecord_.
    return (slot[0] & kSlotKindMask) == kSlotRecord && length >= 4 && length - 4 >= shortest_ &&
           length - 4 <= maxRecord_;
}

bool RecordArea::viewCovers(std::uint64_t end) {
    if (end <= file_.view.size()) return true;
    // The view is remapped only when the file has grown past it and end lies inside the known end;
    // a failed map makes the caller read the file instead.
    if (fileEnd_ <= file_.view.size() || end > fileEnd_) return false;
    if (file_.view.map(file_.file.descriptor(), fileEnd_) != 0) return false;
    return end <= file_.view.size();
}

// The record at `address` straight from the view, as a status; nothing when the view cannot
// show the whole slot (the read then goes to the file and reports what it finds there).
std::optional<int> RecordArea::readFromView(std::uint32_t address,
                                            std::span<const std::uint8_t>& record) {
    if (address < headerLength_) return POVFS_FILE_DAMAGED;
    if (!viewCovers(std::uint64_t(address) + 4)) return std::nullopt;
    const auto* p = reinterpret_cast<const std::uint8_t*>(file_.view.bytes().data()) + address;
    const std::uint32_t length = slotLength(p);
    if (!slotHeaderSound(p)) return POVFS_FILE_DAMAGED;
    // The has-slack flag with a zero short slack means the slack length is a 32-bit word right
    // after the record, so that word must be visible too.
    const bool slackWord = (p[0] & kSlotHasSlack) && (p[0] >> kSlotShortSlackShift) == 0;
    if (!viewCovers(std::uint64_t(address) + length + (slackWord ? 4 : 0))) return std::nullopt;
    p = reinterpret_cast<const std::uint8_t*>(file_.view.bytes().data()) +
        address;  // may have moved
    std::uint32_t slack = 0;
    if (p[0] & kSlotHasSlack)
        slack = slackWord ? loadU32(p + length) : p[0] >> kSlotShortSlackShift;
    currentAddress_ = address;
    // Slot size is length plus slack, summed in 64 bits and capped at kMaxAddress.
    currentSlotSize_ =
        std::uint32_t(std::min<std::uint64_t>(std::uint64_t(length) + slack, kMaxAddress));
    // The record span points into the mapped view, not into a copy.
    record = std::span<const std::uint8_t>(p + 4, length - 4);
    return POVFS_OK;
}

int RecordArea::read(std::uint32_t address, std::span<const std::uint8_t>& record) {
    // Buffered records are not in the file yet, so the view is skipped for them.
    if (!inAppendBuffer(address)) {
        if (std::optional<int> st = readFromView(address, record)) return *st;
    }
    std::uint8_t* buf = recordBuffer_.data();
    const std::size_t cap = recordBuffer_.size();
    std::size_t got = 0;
    // Every slot an index leads to lies after the header and inside the file.
    if (address < headerLength_) return POVFS_FILE_DAMAGED;
    // The first read takes at most 4096 bytes; a 100-byte record with a slack word needs 108 bytes
    // and one read, and only longer slots, or slots cut short by the end of the buffered bytes,
    // read the rest at got.
    if (int st = readSlotBytes(address, std::span(buf, std::min(cap, kFirstRead)), got)) return st;
    if (got < 4) return POVFS_FILE_DAMAGED;
    const std::uint32_t length = slotLength(buf);
    if (!slotHeaderSound(buf)) return POVFS_FILE_DAMAGED;
    const bool slackWord = (buf[0] & kSlotHasSlack) && (buf[0] >> kSlotShortSlackShift) == 0;
    // wanted is at most maxRecord_ + 8, since a sound header bounds length by maxRecord_ + 4, so
    // recordBuffer_ always holds it.
    const std::size_t wanted = length + (slackWord ? 4 : 0);
    if (got < wanted) {
        std::size_t more = 0;
        if (int st = readSlotBytes(address + std::uint32_t(got), std::span(buf + got, wanted - got),
                                   more))
            return st;
        got += more;
        // Only the record must be complete here; a missing slack word is caught below.
        if (got < length) return POVFS_FILE_DAMAGED;  // the slot runs past the end of the file
    }
    std::uint32_t slack = 0;
    if (buf[0] & kSlotHasSlack) {
        slack = buf[0] >> kSlotShortSlackShift;
        if (slack == 0) {
            if (got < length + 4) return POVFS_FILE_DAMAGED;
            slack = loadU32(buf + length);
        }
    }
    currentAddress_ = address;
    currentSlotSize_ =
        std::uint32_t(std::min<std::uint64_t>(std::uint64_t(length) + slack, kMaxAddress));
    // The record span points into recordBuffer_ and is overwritten by the next read.
    record = std::span<const std::uint8_t>(buf + 4, length - 4);
    return POVFS_OK;
}

int RecordArea::readFreeLinks(std::uint32_t address, FreeLinks& out) {
    std::array<std::uint8_t, kFreeLinksSize> raw{};
    std::size_t got = 0;
    if (address < headerLength_) return POVFS_IO_ERROR;
    if (int err = file_.read(address, raw, got)) return statusFromSystemError(err);
    // Nothing at the address means end of file; a short read or a slot not marked free means a
    // broken list.
    if (got == 0) return POVFS_END_OF_FILE;
    if (got < raw.size() || (raw[0] & kSlotKindMask) != kSlotFree) return POVFS_IO_ERROR;
    out.size = slotLength(raw.data());
    out.next = loadU32(raw.data() + 4);
    out.nextSize = loadU32(raw.data() + 8);
    return POVFS_OK;
}

int RecordArea::writeFreeLinks(std::uint32_t address, const FreeLinks& h) {
    // Only the 12 link bytes are written; the rest of the free slot stays as it is.
    std::array<std::uint8_t, kFreeLinksSize> raw{};
    raw[0] = kSlotFree;
    setSlotLength(raw.data(), h.size);
    storeU32(raw.data() + 4, h.next);
    storeU32(raw.data() + 8, h.nextSize);
    return writeAt(address, raw);
}

int RecordArea::takeFirst(std::uint32_t cls, std::uint32_t needed, std::uint32_t& address,
                          std::uint32_t& slotSize) {
    const std::uint32_t head = classHeadAddress(cls);
    FreeLinks h;
    if (int st = readFreeLinks(head, h)) return st;
    // A slot smaller than the record would overwrite its neighbour: the list is damaged.
    if (h.size < needed) return POVFS_IO_ERROR;
    // With one class no head size is kept, so 0 is stored.
    if (classCount_ == 1)
        setClassHead(1, h.next, 0);
    else
        setClassHead(cls, h.next, h.nextSize);
    address = head;
    slotSize = h.size;
    return POVFS_OK;
}

int RecordArea::newSlot(std::uint32_t needed, std::uint32_t recordLength, std::uint32_t& address,
                        std::uint32_t& slotSize) {
    address = 0;
    slotSize = needed;
    // With one class the head's size is unknown, so it is read from the slot itself, and only the
    // head is tried.
    if (classCount_ == 1) {
        // Records of a file with equal minimum and maximum lengths may still be shorter
        // than the maximum; a freed slot too small for this one stays on the list.
        if (classHeadAddress(1) != 0) {
            FreeLinks h;
            if (int st = readFreeLinks(classHeadAddress(1), h)) return st;
            if (h.size >= needed) return takeFirst(1, needed, address, slotSize);
        }
        return POVFS_OK;
    }
    const std::uint32_t cls = classOf(recordLength);
    // Lists are kept in descending size, so a head is the largest slot of its class. When it is
    // too small, the first nonempty higher class is used, whose slots were freed from longer
    // records. Example: a 60-byte record in class 3 needs 64 bytes; a class 3 head of 62 sends it
    // on to class 4 or 5.
    if (classHeadAddress(cls) != 0 && classHeadSize(cls) >= needed)
        return takeFirst(cls, needed, address, slotSize);
    for (std::uint32_t k = cls + 1; k <= 5; ++k)
        if (classHeadAddress(k) != 0) return takeFirst(k, needed, address, slotSize);
    return POVFS_OK;  // address 0: a new slot at the end of the file
}

int RecordArea::write(std::span<const std::uint8_t> record, bool rewrite, std::uint32_t& address) {
    const std::uint32_t n = std::uint32_t(record.size());
    // A record over the maximum is refused before anything changes.
    if (n > maxRecord_) return POVFS_RECORD_TOO_SHORT;
    const std::uint32_t needed = n + 4;
    std::uint32_t at = 0;
    std::uint32_t slotSize = needed;
    // A rewrite keeps the slot it last read or wrote when that slot, slack included, still holds
    // the record; whatever is left over becomes slack.
    if (rewrite && currentSlotSize_ >= needed && currentAddress_ != 0) {
        at = currentAddress_;
        slotSize = currentSlotSize_;
    } else {
        if (rewrite) {
            // The old slot is freed before a new one is chosen; free reads its header from the
            // file, so buffered records are written first.
            if (int st = flushAppend()) return st;
            if (int st = free(currentAddress_)) return st;
        }
        if (int st = newSlot(needed, n, at, slotSize)) return st;
    }
    // Slot lengths are kept in 24 bits.
    if (slotSize > kMaxSlotLength) return POVFS_IO_ERROR;

    // Build the slot: mark, length, record, then the slack (spaces, with its length when
    // it has room for it).
    std::vector<std::uint8_t> scratch;
    std::uint8_t* slot = nullptr;
    const bool appendNew = at == 0 && !appendBuffer_.empty();
    if (appendNew) {
        // The buffer is flushed when the slot would run past 65536 bytes; a slot here is at most
        // kAppendMaxRecord + 4 bytes, so it always fits an emptied buffer.
        if (appendFill_ + slotSize >= kAppendBufferSize + 1) {
            if (int st = flushAppend()) return st;
        }
        // appendOffset_ of 0 means the buffer is not anchored; it is placed at the current end of
        // the file.
        if (appendOffset_ == 0) {
            if (fileEnd_ + slotSize > kMaxAddress) return POVFS_IO_ERROR;
            appendOffset_ = std::uint32_t(fileEnd_);
        }
        at = appendOffset_ + appendFill_;
        slot = appendBuffer_.data() + appendFill_;
    } else if (at != 0 && inAppendBuffer(at)) {
        // A reused slot still in the buffer is edited in place and reaches the file with the next
        // flush.
        if (at - appendOffset_ + slotSize > appendFill_) return POVFS_IO_ERROR;
        slot = appendBuffer_.data() + (at - appendOffset_);
    } else {
        if (slotSize <= recordBuffer_.size()) {
            slot = recordBuffer_.data();
        } else {
            // A reused free slot can be longer than recordBuffer_, so a scratch buffer of the
            // slot's size is used instead.
            scratch.resize(slotSize);
            slot = scratch.data();
        }
    }
    const std::uint32_t slack = slotSize - needed;
    slot[0] = kSlotRecord;
    if (slack != 0) slot[0] |= kSlotHasSlack;
    // Example: slotSize 110 for needed 104 gives slack 6, so the word 6 follows the record and
    // then 2 spaces; a slack of 2 is kept in the header bits and fills 2 spaces.
    if (slack >= 1 && slack <= 3) slot[0] |= std::uint8_t(slack << kSlotShortSlackShift);
    setSlotLength(slot, needed);
    // memmove, since a record returned by read lies at recordBuffer_ + 4, the very place a slot
    // built in recordBuffer_ puts it.
    if (n) std::memmove(slot + 4, record.data(), n);
    if (slack >= 4) {
        storeU32(slot + needed, slack);
        std::memset(slot + needed + 4, ' ', slack - 4);
    } else if (slack) {
        std::memset(slot + needed, ' ', slack);
    }

    if (appendNew) {
        appendFill_ += slotSize;
    } else if (!inAppendBuffer(at)) {
        // Without the append buffer a new slot goes at the known end of the file.
        if (at == 0) {
            if (fileEnd_ + slotSize > kMaxAddress) return POVFS_IO_ERROR;
            at = std::uint32_t(fileEnd_);
        }
        if (int st = writeAt(at, std::span<const std::uint8_t>(slot, slotSize))) return st;
    }
    // The new slot becomes the current one, so a following rewrite can reuse it.
    currentAddress_ = at;
    currentSlotSize_ = slotSize;
    address = at;
    return POVFS_OK;
}

int RecordArea::free(std::uint32_t address) {
    // A slot still in the append buffer is written first so it can be read and rewritten in the
    // file; an appendOffset_ of 0 anchors the next appended record at the file's end.
    if (inAppendBuffer(address)) {
        if (int st = flushAppend()) return st;
        appendOffset_ = 0;
    }
    std::array<std::uint8_t, 8> head{};
    std::size_t got = 0;
    if (address < headerLength_) return POVFS_IO_ERROR;
    if (int err = file_.read(address, head, got)) return statusFromSystemError(err);
    if (got == 0) return POVFS_END_OF_FILE;
    if (got < 4 || (head[0] & kSlotKindMask) != kSlotRecord) return POVFS_IO_ERROR;
    const std::uint32_t length = slotLength(head.data());
    if (length < kFreeLinksSize) {
        // Too small to carry a free header: marked free and never reused.
        head[0] = std::uint8_t((head[0] & 0xF0) | kSlotFree);
        return writeAt(address, std::span(head.data(), 4));
    }
    std::uint64_t whole = length;
    // With classes the slack is added to the freed size so the whole slot can be reused; with one
    // class sizes are not tracked and only the length counts.
    if (classCount_ != 1 && (head[0] & kSlotHasSlack)) {
        std::uint32_t slack = head[0] >> kSlotShortSlackShift;
        if (slack == 0) {
            std::array<std::uint8_t, 4> word{};
            if (int err = file_.read(std::uint64_t(address) + length, word, got))
                return statusFromSystemError(err);
            if (got < 4) return POVFS_IO_ERROR;
            slack = loadU32(word.data());
        }
        whole += slack;
    }
    // The freed slot must fit the 24-bit length and lie inside the known file.
    if (whole > kMaxSlotLength || std::uint64_t(address) + whole > fileEnd_) return POVFS_IO_ERROR;
    const std::uint32_t z = std::uint32_t(whole);

    // The freed slot is rewritten whole, as spaces behind a free header carrying its size.
    std::vector<std::uint8_t> image(z, ' ');
    image[0] = kSlotFree;
    setSlotLength(image.data(), z);
    auto putLinks = [&](std::uint32_t next, std::uint32_t nextSize) {
        storeU32(image.data() + 4, next);
        storeU32(image.data() + 8, nextSize);
    };

    if (classCount_ == 1) {
        putLinks(classHeadAddress(1), 0);
        if (int st = writeAt(address, image)) return st;
        setClassHead(1, address, 0);
        return POVFS_OK;
    }
    const std::uint32_t cls = classOf(z - 4);
    // An empty list, or one whose head is no larger than the slot, takes the slot at the front,
    // which keeps sizes descending.
    if (classHeadAddress(cls) == 0 || classHeadSize(cls) <= z) {
        putLinks(classHeadAddress(cls), classHeadAddress(cls) ? classHeadSize(cls) : 0);
        if (int st = writeAt(address, image)) return st;
        setClassHead(cls, address, z);
        return POVFS_OK;
    }
    // Keep the list in descending size: walk at most 10 headers to find the place.
    std::uint32_t prev = classHeadAddress(cls);
    FreeLinks ph;
    for (int steps = 1;; ++steps) {
        if (int st = readFreeLinks(prev, ph)) return st;
        // Example: list 500, 400, 300 and z 350: the head's next is 400 > 350, so prev moves to
        // the 400 slot, whose next of 300 stops the walk, and the slot is linked between 400 and
        // 300.
        if (ph.next == 0 || ph.nextSize <= z) break;
        if (steps == 10) {
            // Too deep in the list: the slot is written free but linked nowhere.
            putLinks(0, 0);
            return writeAt(address, image);
        }
        prev = ph.next;
    }
    // The new slot takes over prev's next link, and prev is then rewritten to point at it.
    putLinks(ph.next, ph.nextSize);
    if (int st = writeAt(address, image)) return st;
    ph.next = address;
    ph.nextSize = z;
    return writeFreeLinks(prev, ph);
}

int RecordArea::writeBack() {
    if (int st = flushAppend()) return st;
    // Releasing the buffer ends buffering: later new records go to the file directly.
    appendBuffer_.clear();
    appendBuffer_.shrink_to_fit();
    return POVFS_OK;
}

int RecordArea::getPage(std::uint32_t& address) {
    address = 0;
    const std::uint32_t head = header_.firstFreePage;
    if (head != 0) {
        FreeLinks h;
        if (int st = readFreeLinks(head, h)) return st;
        // A free page must be a whole page of the file, after the header.
        if (std::uint64_t(head) + pageSize_ > fileEnd_) return POVFS_IO_ERROR;
        // The page leaves the list through its next link; its size field is not checked.
        header_.firstFreePage = h.next;
        address = head;
        return POVFS_OK;
    }
    return appendZeros(pageSize_, address);
}

int RecordArea::appendZeros(std::uint32_t length, std::uint32_t& address) {
    address = 0;
    // Buffered records are written first so the new page lands after them; the buffer is then
    // anchored afresh.
    if (appendFill_ != 0) {
        if (int st = flushAppend()) return st;
    }
    appendOffset_ = 0;
    if (fileEnd_ + length > kMaxAddress) return POVFS_IO_ERROR;
    address = std::uint32_t(fileEnd_);
    if (!writable_) {
        // An input open makes its empty roots in memory only; the file does not grow.
        fileEnd_ += length;
        return POVFS_OK;
    }
    std::vector<std::uint8_t> zeros(length, 0);
    int st = writeAt(address, zeros);
    // fileEnd_ advances even when the write failed, so the same address is not given out again;
    // address stays set for the caller.
    fileEnd_ = std::max<std::uint64_t>(fileEnd_, std::uint64_t(address) + length);
    return st;
}

int RecordArea::freePage(std::uint32_t address) {
    FreeLinks h;
    h.size = pageSize_;
    h.next = header_.firstFreePage;
    h.nextSize = 0;
    // The page becomes a free slot of the page size that links to the old list head; firstFreePage
    // is changed only after those links are written.
    if (int st = writeFreeLinks(address, h)) return st;
    header_.firstFreePage = address;
    return POVFS_OK;
}

}  // namespace qel::filesys::indexed
