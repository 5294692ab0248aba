#include "indexed/record_pages.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "indexed/btree.h"
#include "indexed/isam_status.h"
#include "indexed/record_area.h"
#include "povroqfs.h"

namespace qel::filesys::indexed {

using older::kFirstRecordOffset;
using older::kNoPage;
using older::kPageHeaderSize;
using older::kRecordOverhead;
using older::RecordPageHeader;

namespace {

constexpr std::uint32_t kLongestOlderRecord = 65536;

}  // namespace

IndexResult RecordPages::geometryFor(std::uint32_t maxRecordLength, std::uint32_t filePageSize,
                                     older::PageGeometry& out) {
    if (maxRecordLength <= 4064) {
        out.slots = 256;
        out.pageSize = std::max<std::uint32_t>(filePageSize, 4096);
    } else if (maxRecordLength <= 16352) {
        out.slots = 64;
        out.pageSize = std::max<std::uint32_t>(filePageSize, 16384);
    } else if (maxRecordLength <= kLongestOlderRecord) {
        out.slots = 16;
        out.pageSize = 65568;
    } else {
        return IndexResult::kRecordTooLong;
    }
    return IndexResult::kOk;
}

RecordPages::RecordPages(DataFile& file, older::OlderHeaderFixed& header, RecordArea& end,
                         std::uint32_t keyOffset, std::uint32_t keyLength)
    : file_(file), header_(header), end_(end), keyOffset_(keyOffset), keyLength_(keyLength) {}

RecordPages::~RecordPages() = default;

IndexResult RecordPages::setUp(const older::PageGeometry& geometry) {
    pageSize_ = geometry.pageSize;
    try {
        slots_.resize(geometry.slots);
        for (Slot& s : slots_) {
            s.bytes.reset(new std::uint8_t[pageSize_]);
            std::memset(s.bytes.get(), 0, pageSize_);
        }
        keyScratch_.assign(keyLength_, 0);
    } catch (const std::bad_alloc&) {
        slots_.clear();
        return IndexResult::kOutOfMemory;
    }
    mostRecent_ = leastRecent_ = -1;
    neverUsed_ = 0;
    byPage_.clear();
    return IndexResult::kOk;
}

std::uint32_t RecordPages::slotsInUse() const {
    return std::uint32_t(byPage_.size());
}

// ---------------------------------------------------------------------------------------
// Page bytes

RecordPageHeader RecordPages::head(int slot) const {
    RecordPageHeader h;
    std::memcpy(&h, slots_[std::size_t(slot)].bytes.get(), sizeof h);
    return h;
}

void RecordPages::setHead(int slot, const RecordPageHeader& h) {
    std::memcpy(bytes(slot), &h, sizeof h);
    Slot& s = slots_[std::size_t(slot)];
    s.first = h.recordCount ? h.firstRecord : 1;
    s.last = h.recordCount ? h.lastRecord : 0;
    s.changed = true;
}

std::uint32_t RecordPages::lengthAt(int slot, std::uint32_t offset) const {
    return loadU32(slots_[std::size_t(slot)].bytes.get() + offset);
}

std::uint32_t RecordPages::usedOffset(int slot) const {
    return head(slot).usedEnd - slots_[std::size_t(slot)].page;
}

// Walks the records from header offset `offset` to the end of the used space.
int RecordPages::countFrom(int slot, std::uint32_t offset, std::uint32_t& count) const {
    const std::uint32_t used = usedOffset(slot);
    count = 0;
    while (offset < used) {
        if (used - offset < kRecordOverhead) return POVFS_FILE_DAMAGED;
        const std::uint32_t length = lengthAt(slot, offset);
        if (length > used - offset - kRecordOverhead) return POVFS_FILE_DAMAGED;
        offset += kRecordOverhead + length;
        ++count;
    }
    return offset == used ? POVFS_OK : POVFS_FILE_DAMAGED;
}

int RecordPages::rebuild(int slot, std::uint32_t usedOff) {
    RecordPageHeader h = head(slot);
    const std::uint32_t page = slots_[std::size_t(slot)].page;
    std::uint32_t count = 0;
    std::uint32_t last = kPageHeaderSize;
    for (std::uint32_t at = kPageHeaderSize; at < usedOff;) {
        const std::uint32_t length = lengthAt(slot, at);
        if (length > usedOff - at - kRecordOverhead) return POVFS_FILE_DAMAGED;
        last = at;
        at += kRecordOverhead + length;
        ++count;
    }
    h.kind = older::kRecordPageKind;
    h.recordCount = count;
    h.firstRecord = page + kFirstRecordOffset;
    h.lastRecord = page + last + kRecordOverhead;
    h.freeBytes = pageSize_ - usedOff;
    h.usedEnd = page + usedOff;
    setHead(slot, h);
    return POVFS_OK;
}

// Sets the page address in the headers of the records between two header offsets.
void RecordPages::stampPage(int slot, std::uint32_t from, std::uint32_t to) {
    const std::uint32_t page = slots_[std::size_t(slot)].page;
    for (std::uint32_t at = from; at < to; at += kRecordOverhead + lengthAt(slot, at))
        storeU32(bytes(slot) + at + 4, page);
}

// The primary key of the record whose header is at `offset`, copied (the page may move).
const std::uint8_t* RecordPages::keyAt(int slot, std::uint32_t offset) {
    std::memcpy(keyScratch_.data(), bytes(slot) + offset + kRecordOverhead + keyOffset_,
                keyLength_);
    return keyScratch_.data();
}

// Moves index 0's data items of `count` records, the first with its header at `offset` in
// the page, by `delta`. The records are consecutive in key order, so one walk of index 0
// from the first key does; while a rewritten record is out of its page its own entry may lie
// among them, and each record is then adjusted by its own key.
int RecordPages::adjust(int slot, std::uint32_t offset, std::uint32_t count, std::uint32_t delta) {
    if (count == 0 || delta == 0) return POVFS_OK;
    if (index0_ == nullptr) return POVFS_IO_ERROR;
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t step = oneByOne_ ? 1 : count;
        if (IndexResult r = index0_->adjustData(keyAt(slot, offset), step, delta); failed(r))
            return statusFromIndexResult(r);
        done += step;
        if (done < count) offset += kRecordOverhead + lengthAt(slot, offset);
    }
    return POVFS_OK;
}

// ---------------------------------------------------------------------------------------
// The cache

void RecordPages::unlinkFromUse(int slot) {
    Slot& s = slots_[std::size_t(slot)];
    if (s.newer >= 0) slots_[std::size_t(s.newer)].older = s.older;
    if (s.older >= 0) slots_[std::size_t(s.older)].newer = s.newer;
    if (mostRecent_ == slot) mostRecent_ = s.older;
    if (leastRecent_ == slot) leastRecent_ = s.newer;
    s.newer = s.older = -1;
}

void RecordPages::setPage(int slot, std::uint32_t page) {
    Slot& s = slots_[std::size_t(slot)];
    if (s.page == page) return;
    if (s.page != 0) byPage_.erase(s.page);
    s.page = page;
    if (page != 0) byPage_[page] = slot;
}

void RecordPages::touch(int slot) {
    if (mostRecent_ == slot) return;
    unlinkFromUse(slot);
    Slot& s = slots_[std::size_t(slot)];
    s.older = mostRecent_;
    if (mostRecent_ >= 0) slots_[std::size_t(mostRecent_)].newer = slot;
    mostRecent_ = slot;
    if (leastRecent_ < 0) leastRecent_ = slot;
}

// A freed page's slot: least recently used, with no page and no range; its buffer stays.
void RecordPages::release(int slot) {
    setPage(slot, 0);
    Slot& s = slots_[std::size_t(slot)];
    s.first = 1;
    s.last = 0;
    s.changed = false;
    unlinkFromUse(slot);
    s.newer = leastRecent_;
    if (leastRecent_ >= 0) slots_[std::size_t(leastRecent_)].older = slot;
    leastRecent_ = slot;
    if (mostRecent_ < 0) mostRecent_ = slot;
}

// A slot for a page: a never-used one while there are some, else the least recently used,
// whose page is written first when it changed.
int RecordPages::takeSlot(int& slot) {
    if (neverUsed_ < slots_.size()) {
        slot = int(neverUsed_++);
    } else {
        slot = leastRecent_;
        Slot& s = slots_[std::size_t(slot)];
        if (s.page != 0 && s.changed) {
            if (int err = file_.write(s.page, {s.bytes.get(), pageSize_}))
                return statusFromSystemError(err);
        }
        s.changed = false;
        setPage(slot, 0);
        s.first = 1;
        s.last = 0;
    }
    touch(slot);
    return POVFS_OK;
}

int RecordPages::loadPage(std::uint32_t page, int& slot) {
    const std::uint64_t end = std::uint64_t(page) + pageSize_;
    if (page == 0 || end > 0xFFFFFFFFull) return POVFS_FILE_DAMAGED;
    if (int st = takeSlot(slot)) return st;
    Slot& s = slots_[std::size_t(slot)];
    std::size_t got = 0;
    if (int err = file_.read(page, {s.bytes.get(), pageSize_}, got)) {
        release(slot);
        return statusFromSystemError(err);
    }
    if (got == 0) {
        release(slot);
        return POVFS_END_OF_FILE;
    }
    const RecordPageHeader h = head(slot);
    // A page that is not a sound record page is never worked on.
    const bool sound = got == pageSize_ && h.kind == older::kRecordPageKind &&
                       h.recordCount >= 1 && h.firstRecord == page + kFirstRecordOffset &&
                       h.usedEnd >= page + kFirstRecordOffset && h.usedEnd <= end &&
                       h.freeBytes == end - h.usedEnd && h.lastRecord >= h.firstRecord &&
                       h.lastRecord < h.usedEnd;
    if (!sound) {
        release(slot);
        return POVFS_FILE_DAMAGED;
    }
    setPage(slot, page);
    s.first = h.firstRecord;
    s.last = h.lastRecord;
    s.changed = false;
    return POVFS_OK;
}

int RecordPages::fetchPage(std::uint32_t page, int& slot) {
    if (const auto found = byPage_.find(page); found != byPage_.end()) {
        touch(found->second);
        slot = found->second;
        return POVFS_OK;
    }
    return loadPage(page, slot);
}

// Pages are disjoint regions of the file: the only cached page that can hold a record is the
// one with the greatest address up to the record's.
int RecordPages::fetchRecord(std::uint32_t address, int& slot) {
    if (address >= kFirstRecordOffset) {
        auto found = byPage_.upper_bound(address - kFirstRecordOffset);
        if (found != byPage_.begin()) {
            --found;
            const Slot& s = slots_[std::size_t(found->second)];
            if (s.first <= address && address <= s.last) {
                touch(found->second);
                slot = found->second;
                return POVFS_OK;
            }
        }
    }
    if (address < kFirstRecordOffset) return POVFS_FILE_DAMAGED;
    std::uint8_t raw[kRecordOverhead];
    std::size_t got = 0;
    if (int err = file_.read(address - kRecordOverhead, raw, got))
        return statusFromSystemError(err);
    if (got == 0) return POVFS_END_OF_FILE;
    if (got != sizeof raw) return POVFS_FILE_DAMAGED;
    const std::uint32_t page = loadU32(raw + 4);
    if (page == 0 || page > address - kFirstRecordOffset ||
        std::uint64_t(address) >= std::uint64_t(page) + pageSize_)
        return POVFS_FILE_DAMAGED;
    if (int st = fetchPage(page, slot)) return st;
    const Slot& s = slots_[std::size_t(slot)];
    return s.first <= address && address <= s.last ? POVFS_OK : POVFS_FILE_DAMAGED;
}

// ---------------------------------------------------------------------------------------
// Pages of the chain and the free record page list

int RecordPages::getPage(std::uint32_t& page) {
    const std::uint32_t head = header_.firstFreeRecordPage;
    if (head != 0) {
        std::uint8_t links[kPageHeaderSize];
        std::size_t got = 0;
        if (int err = file_.read(head, links, got)) return statusFromSystemError(err);
        std::uint16_t kind = 0;
        std::memcpy(&kind, links + older::kFreeKindOffset, sizeof kind);
        if (got != sizeof links || kind != older::kFreeRecordPageKind ||
            std::uint64_t(head) + pageSize_ > end_.fileEnd())
            return POVFS_FILE_DAMAGED;
        header_.firstFreeRecordPage = loadU32(links + older::kFreeNextOffset);
        page = head;
        return POVFS_OK;
    }
    return end_.appendZeros(pageSize_, page);
}

int RecordPages::freePage(int slot) {
    const std::uint32_t page = slots_[std::size_t(slot)].page;
    std::uint8_t links[kPageHeaderSize] = {};
    const std::uint16_t kind = older::kFreeRecordPageKind;
    std::memcpy(links + older::kFreeKindOffset, &kind, sizeof kind);
    storeU32(links + older::kFreeNextOffset, header_.firstFreeRecordPage);
    release(slot);
    if (int err = file_.write(page, links)) return statusFromSystemError(err);
    header_.firstFreeRecordPage = page;
    return POVFS_OK;
}

// A new, empty record page at `page` in a cache slot, linked between `previous` and `next`.
int RecordPages::startPage(std::uint32_t page, std::uint32_t previous, std::uint32_t next,
                           int& slot) {
    if (int st = takeSlot(slot)) return st;
    setPage(slot, page);
    std::memset(bytes(slot), 0, pageSize_);
    RecordPageHeader h{};
    h.kind = older::kRecordPageKind;
    h.firstRecord = h.lastRecord = page + kFirstRecordOffset;
    h.freeBytes = pageSize_ - kPageHeaderSize;
    h.usedEnd = page + kPageHeaderSize;
    h.next = next;
    h.previous = previous;
    setHead(slot, h);
    return POVFS_OK;
}

// An empty page linked after the page in `slot`.
int RecordPages::newPageAfter(int slot, int& fresh) {
    std::uint32_t page = 0;
    if (int st = getPage(page)) return st;
    RecordPageHeader before = head(slot);
    if (int st = startPage(page, slots_[std::size_t(slot)].page, before.next, fresh)) return st;
    if (before.next != kNoPage) {
        int after = -1;
        if (int st = fetchPage(before.next, after)) return st;
        RecordPageHeader a = head(after);
        a.previous = page;
        setHead(after, a);
    }
    before.next = page;
    setHead(slot, before);
    return POVFS_OK;
}

// Moves the records from header offset `fromOff` to the end into a new page after the page.
int RecordPages::moveTail(int slot, std::uint32_t fromOff, int& fresh) {
    if (int st = newPageAfter(slot, fresh)) return st;
    const std::uint32_t used = usedOffset(slot);
    const std::uint32_t moved = used - fromOff;
    std::uint32_t count = 0;
    if (int st = countFrom(slot, fromOff, count)) return st;
    std::memcpy(bytes(fresh) + kPageHeaderSize, bytes(slot) + fromOff, moved);
    stampPage(fresh, kPageHeaderSize, kPageHeaderSize + moved);
    if (int st = rebuild(fresh, kPageHeaderSize + moved)) return st;
    if (int st = rebuild(slot, fromOff)) return st;
    if (count == 0) return POVFS_OK;
    const std::uint32_t delta = (slots_[std::size_t(fresh)].page + kPageHeaderSize) -
                                (slots_[std::size_t(slot)].page + fromOff);
    return adjust(fresh, kPageHeaderSize, count, delta);
}

// ---------------------------------------------------------------------------------------
// Requests

int RecordPages::read(std::uint32_t address, std::span<const std::uint8_t>& record) {
    int slot = -1;
    if (int st = fetchRecord(address, slot)) return st;
    const std::uint32_t page = slots_[std::size_t(slot)].page;
    const std::uint32_t off = address - page;
    const std::uint32_t length = lengthAt(slot, off - kRecordOverhead);
    if (loadU32(bytes(slot) + off - 4) != page || length > usedOffset(slot) - off)
        return POVFS_FILE_DAMAGED;
    record = {bytes(slot) + off, length};
    return POVFS_OK;
}

int RecordPages::writeFirst(std::span<const std::uint8_t> record, std::uint32_t& address) {
    std::uint32_t page = 0;
    if (int st = getPage(page)) return st;
    int slot = -1;
    if (int st = startPage(page, kNoPage, kNoPage, slot)) return st;
    header_.firstRecordPage = page;
    return place(slot, kPageHeaderSize, record, address);
}

// Moves the records from header offset `from` to the end of the used space so that they
// start at `to` (up or down), index 0 following them; the bytes a move down leaves behind
// are cleared. The caller has made sure of the room and rebuilds the header.
int RecordPages::shiftTail(int slot, std::uint32_t from, std::uint32_t to) {
    const std::uint32_t used = usedOffset(slot);
    std::uint32_t tail = 0;
    if (int st = countFrom(slot, from, tail)) return st;
    if (tail > 0) {
        if (int st = adjust(slot, from, tail, to - from)) return st;
        std::memmove(bytes(slot) + to, bytes(slot) + from, used - from);
    }
    if (to < from) std::memset(bytes(slot) + used - (from - to), 0, from - to);
    return POVFS_OK;
}

// Puts the record's header and data at header offset `at`, moving the records from there up.
int RecordPages::place(int slot, std::uint32_t at, std::span<const std::uint8_t> record,
                       std::uint32_t& address) {
    const std::uint32_t n = std::uint32_t(record.size());
    const std::uint32_t used = usedOffset(slot);
    if (int st = shiftTail(slot, at, at + kRecordOverhead + n)) return st;
    const std::uint32_t page = slots_[std::size_t(slot)].page;
    storeU32(bytes(slot) + at, n);
    storeU32(bytes(slot) + at + 4, page);
    std::memcpy(bytes(slot) + at + kRecordOverhead, record.data(), n);
    if (int st = rebuild(slot, used + kRecordOverhead + n)) return st;
    address = page + at + kRecordOverhead;
    return POVFS_OK;
}

int RecordPages::insert(std::uint32_t after, std::span<const std::uint8_t> record,
                        std::uint32_t& address) {
    const std::uint32_t n = std::uint32_t(record.size());
    if (n > longestRecord()) return POVFS_OLD_RECORD_TOO_LONG;
    if (after == 0 && header_.firstRecordPage == 0) return writeFirst(record, address);
    int slot = -1;
    std::uint32_t at = kPageHeaderSize;
    if (after == 0) {
        if (int st = fetchPage(header_.firstRecordPage, slot)) return st;
    } else {
        if (int st = fetchRecord(after, slot)) return st;
        const std::uint32_t off = after - slots_[std::size_t(slot)].page - kRecordOverhead;
        at = off + kRecordOverhead + lengthAt(slot, off);
    }
    bool split = false;
    for (;;) {
        const RecordPageHeader h = head(slot);
        if (n + kRecordOverhead <= h.freeBytes) break;
        const std::uint32_t used = usedOffset(slot);
        int fresh = -1;
        if (at == used) {
            // Inserting after the last record of a full page opens a new page after it.
            if (int st = newPageAfter(slot, fresh)) return st;
            slot = fresh;
            at = kPageHeaderSize;
            continue;
        }
        if (!split && h.recordCount >= 2) {
            // Split in the middle: the first half of the records (by count) stays, and the
            // insertion point moves with the records when it lies in the moved part.
            split = true;
            std::uint32_t from = kPageHeaderSize;
            for (std::uint32_t i = 0; i < h.recordCount / 2; ++i)
                from += kRecordOverhead + lengthAt(slot, from);
            if (int st = moveTail(slot, from, fresh)) return st;
            if (at >= from) {
                at = at - from + kPageHeaderSize;
                slot = fresh;
            }
            continue;
        }
        // Still no room (records larger than half a page): the records from the insertion
        // point on go to a page of their own, and the record goes at the end of this one or,
        // when that is still too full, into a new page of its own.
        split = true;
        if (int st = moveTail(slot, at, fresh)) return st;
    }
    return place(slot, at, record, address);
}

// Takes the record at header offset `off` out of its page, moving the records after it down.
int RecordPages::cut(int slot, std::uint32_t off) {
    const std::uint32_t length = lengthAt(slot, off);
    const std::uint32_t size = kRecordOverhead + length;
    const std::uint32_t used = usedOffset(slot);
    if (size > used - off) return POVFS_FILE_DAMAGED;
    if (int st = shiftTail(slot, off + size, off)) return st;
    return rebuild(slot, used - size);
}

int RecordPages::rewrite(std::uint32_t address, std::span<const std::uint8_t> record,
                         std::uint32_t& newAddress) {
    const std::uint32_t n = std::uint32_t(record.size());
    if (n > longestRecord()) return POVFS_OLD_RECORD_TOO_LONG;
    int slot = -1;
    if (int st = fetchRecord(address, slot)) return st;
    const std::uint32_t page = slots_[std::size_t(slot)].page;
    const std::uint32_t off = address - page - kRecordOverhead;
    const std::uint32_t o = lengthAt(slot, off);
    const std::uint32_t used = usedOffset(slot);
    if (o > used - off - kRecordOverhead) return POVFS_FILE_DAMAGED;
    newAddress = address;
    if (n == o) {
        std::memcpy(bytes(slot) + off + kRecordOverhead, record.data(), n);
        slots_[std::size_t(slot)].changed = true;
        return POVFS_OK;
    }
    if (n < o || n - o <= head(slot).freeBytes) {
        if (int st = shiftTail(slot, off + kRecordOverhead + o, off + kRecordOverhead + n))
            return st;
        storeU32(bytes(slot) + off, n);
        std::memcpy(bytes(slot) + off + kRecordOverhead, record.data(), n);
        return rebuild(slot, used - o + n);
    }
    // The record outgrows its page: it leaves its place and goes in again after the record
    // before it, which splits or opens pages as an insertion does.
    std::uint32_t before = 0;
    if (off > kPageHeaderSize) {
        std::uint32_t at = kPageHeaderSize;
        while (at + kRecordOverhead + lengthAt(slot, at) < off)
            at += kRecordOverhead + lengthAt(slot, at);
        before = page + at + kRecordOverhead;
    } else if (const RecordPageHeader h = head(slot); h.previous != kNoPage) {
        int previous = -1;
        if (int st = fetchPage(h.previous, previous)) return st;
        before = head(previous).lastRecord;
    }
    // A page keeps at least one record here: a record alone in its page always fits it.
    struct OneByOne {
        bool& flag;
        ~OneByOne() { flag = false; }
    } guard{oneByOne_};
    oneByOne_ = true;
    if (int st = cut(slot, off)) return st;
    return insert(before, record, newAddress);
}

int RecordPages::remove(std::uint32_t address) {
    int slot = -1;
    if (int st = fetchRecord(address, slot)) return st;
    const std::uint32_t off = address - slots_[std::size_t(slot)].page - kRecordOverhead;
    if (int st = cut(slot, off)) return st;
    return afterDelete(slot);
}

// An emptied page leaves the chain; one less than half full merges with or takes records
// from a neighbour.
int RecordPages::afterDelete(int slot) {
    const RecordPageHeader h = head(slot);
    const std::uint32_t page = slots_[std::size_t(slot)].page;
    const std::uint32_t half = (pageSize_ - kPageHeaderSize) / 2;
    int previous = -1;
    int next = -1;
    if (h.recordCount == 0) {
        if (h.previous != kNoPage) {
            if (int st = fetchPage(h.previous, previous)) return st;
            RecordPageHeader p = head(previous);
            p.next = h.next;
            setHead(previous, p);
        }
        if (h.next != kNoPage) {
            if (int st = fetchPage(h.next, next)) return st;
            RecordPageHeader x = head(next);
            x.previous = h.previous;
            setHead(next, x);
        }
        if (header_.firstRecordPage == page)
            header_.firstRecordPage = h.next == kNoPage ? 0 : h.next;
        return freePage(slot);
    }
    if (h.freeBytes <= half) return POVFS_OK;
    std::uint32_t previousFree = 0;
    std::uint32_t nextFree = 0;
    if (h.previous != kNoPage) {
        if (int st = fetchPage(h.previous, previous)) return st;
        previousFree = head(previous).freeBytes;
    }
    if (h.next != kNoPage) {
        if (int st = fetchPage(h.next, next)) return st;
        nextFree = head(next).freeBytes;
    }
    const std::uint32_t room = pageSize_ - kPageHeaderSize;
    const std::uint32_t usedHere = room - h.freeBytes;
    if (previous >= 0 && previousFree >= half && usedHere <= previousFree)
        return merge(previous, slot);
    if (next >= 0 && nextFree >= half && room - nextFree <= h.freeBytes) return merge(slot, next);
    if (previous >= 0 && (next < 0 || previousFree < nextFree)) return rebalance(previous, slot);
    if (next >= 0) return rebalance(slot, next);
    return POVFS_OK;
}

// Appends every record of the later page to the earlier one and frees the later page.
int RecordPages::merge(int earlier, int later) {
    const RecordPageHeader l = head(later);
    const std::uint32_t used = usedOffset(earlier);
    const std::uint32_t moved = usedOffset(later) - kPageHeaderSize;
    std::memcpy(bytes(earlier) + used, bytes(later) + kPageHeaderSize, moved);
    stampPage(earlier, used, used + moved);
    if (int st = rebuild(earlier, used + moved)) return st;
    RecordPageHeader e = head(earlier);
    e.next = l.next;
    setHead(earlier, e);
    if (l.next != kNoPage) {
        int after = -1;
        if (int st = fetchPage(l.next, after)) return st;
        RecordPageHeader a = head(after);
        a.previous = slots_[std::size_t(earlier)].page;
        setHead(after, a);
    }
    const std::uint32_t delta = (slots_[std::size_t(earlier)].page + used) -
                                (slots_[std::size_t(later)].page + kPageHeaderSize);
    if (int st = adjust(earlier, used, l.recordCount, delta)) return st;
    return freePage(later);
}

// Evens the record counts of two neighbouring pages: the earlier ends with c - c / 2 of the
// c records, the later with c / 2, as far as the moved records fit their new page.
int RecordPages::rebalance(int earlier, int later) {
    const RecordPageHeader e = head(earlier);
    const RecordPageHeader l = head(later);
    const std::uint32_t c = e.recordCount + l.recordCount;
    const std::uint32_t wantEarlier = c - c / 2;
    const std::uint32_t earlierPage = slots_[std::size_t(earlier)].page;
    const std::uint32_t laterPage = slots_[std::size_t(later)].page;
    const std::uint32_t earlierUsed = usedOffset(earlier);
    const std::uint32_t laterUsed = usedOffset(later);
    if (e.recordCount < wantEarlier) {
        // The first records of the later page go to the end of the earlier one.
        std::uint32_t end = kPageHeaderSize;
        std::uint32_t count = 0;
        while (count < wantEarlier - e.recordCount && end < laterUsed) {
            const std::uint32_t size = kRecordOverhead + lengthAt(later, end);
            if (end - kPageHeaderSize + size > e.freeBytes) break;
            end += size;
            ++count;
        }
        if (count == 0) return POVFS_OK;
        const std::uint32_t moved = end - kPageHeaderSize;
        std::memcpy(bytes(earlier) + earlierUsed, bytes(later) + kPageHeaderSize, moved);
        stampPage(earlier, earlierUsed, earlierUsed + moved);
        if (int st = adjust(earlier, earlierUsed, count,
                            (earlierPage + earlierUsed) - (laterPage + kPageHeaderSize)))
            return st;
        if (count < l.recordCount) {
            if (int st = adjust(later, end, l.recordCount - count, std::uint32_t(0) - moved))
                return st;
        }
        std::memmove(bytes(later) + kPageHeaderSize, bytes(later) + end, laterUsed - end);
        std::memset(bytes(later) + laterUsed - moved, 0, moved);
        if (int st = rebuild(earlier, earlierUsed + moved)) return st;
        return rebuild(later, laterUsed - moved);
    }
    if (e.recordCount == wantEarlier) return POVFS_OK;
    // The last records of the earlier page go to the front of the later one.
    std::vector<std::uint32_t> starts;
    for (std::uint32_t at = kPageHeaderSize; at < earlierUsed;
         at += kRecordOverhead + lengthAt(earlier, at))
        starts.push_back(at);
    std::uint32_t first = std::uint32_t(starts.size());
    while (first > wantEarlier && earlierUsed - starts[first - 1] <= l.freeBytes) --first;
    if (first == starts.size()) return POVFS_OK;
    const std::uint32_t from = starts[first];
    const std::uint32_t moved = earlierUsed - from;
    const std::uint32_t count = std::uint32_t(starts.size()) - first;
    if (int st = adjust(later, kPageHeaderSize, l.recordCount, moved)) return st;
    if (int st = adjust(earlier, from, count,
                        (laterPage + kPageHeaderSize) - (earlierPage + from)))
        return st;
    std::memmove(bytes(later) + kPageHeaderSize + moved, bytes(later) + kPageHeaderSize,
                 laterUsed - kPageHeaderSize);
    std::memcpy(bytes(later) + kPageHeaderSize, bytes(earlier) + from, moved);
    stampPage(later, kPageHeaderSize, kPageHeaderSize + moved);
    std::memset(bytes(earlier) + from, 0, moved);
    if (int st = rebuild(earlier, from)) return st;
    return rebuild(later, laterUsed + moved);
}

int RecordPages::flush(bool releaseAll) {
    for (Slot& s : slots_) {
        if (s.page == 0 || !s.changed) continue;
        if (int err = file_.write(s.page, {s.bytes.get(), pageSize_}))
            return statusFromSystemError(err);
        s.changed = false;
    }
    if (releaseAll) {
        slots_.clear();
        byPage_.clear();
        mostRecent_ = leastRecent_ = -1;
        neverUsed_ = 0;
    }
    return POVFS_OK;
}

}  // namespace qel::filesys::indexed
