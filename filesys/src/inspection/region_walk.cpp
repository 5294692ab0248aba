/*
 * Splits an indexed file into consecutive regions by reading its bytes alone, from the end of the
 * header to the file's end. next picks the reader by version. Current files are read region by
 * region through regionAt, which tries an index page, then a slot, then slack. Older files are
 * read page by page; a record page is reported first, and nextPageRecord then reports its records
 * from the page_ state until the page is done. Where nothing sound starts, skip reports the bytes
 * up to the next anchor as unreadable and adds them to bytesSkipped.
 */
#include "inspection/region_walk.h"

#include <algorithm>
#include <cstring>

#include "indexed/btree_page.h"
#include "indexed/indexed_format.h"
#include "indexed/older_format.h"

namespace qel::filesys::inspection::walk {

using namespace qel::filesys::indexed;

namespace {

constexpr std::uint8_t kSpace = ' ';

bool allSpaces(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kSpace; });
}

// Little-endian 24-bit value: the bytes 01 02 03 read as 0x030201.
std::uint32_t u24At(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

}  // namespace

// Any nonzero status from the map gives an empty span, and a walk over an empty span reports no
// regions.
std::span<const std::uint8_t> wholeFileBytes(DataFile& file) {
    if (file.view.map(file.file.descriptor(), UINT64_MAX) != 0) return {};
    const auto bytes = file.view.bytes();
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// at_ is clamped to the file's size, so a file shorter than its header yields no regions at all.
RegionWalk::RegionWalk(std::span<const std::uint8_t> file, const FileShape& shape)
    : file_(file), shape_(shape), at_(std::min<std::uint64_t>(shape.headerLength, file.size())) {}

bool RegionWalk::next(Region& out) {
    return shape_.olderVersion ? nextOlder(out) : nextCurrent(out);
}

Region RegionWalk::skip(std::uint64_t from, std::uint64_t to) {
    skipped_ += to - from;
    // Taking the max means a skip never moves at_ back.
    at_ = std::max(at_, to);
    return Region{RegionKind::kUnreadable, from, to - from, {}};
}

bool RegionWalk::indexPageAt(std::uint64_t at) const {
    const std::uint32_t size = shape_.pageSize;
    // An index page must fit in the file, have an index kind, give its own offset as its address
    // and have a key count below the page size; a page size below the entries offset rejects every
    // page.
    if (size < kIndexPageEntriesOffset || file_.size() - at < size) return false;
    const std::uint8_t* page = file_.data() + at;
    const std::uint16_t kind = pageKind(page);
    const int keys = pageKeyCount(page);
    return (kind == kInternalPage || kind == kLeafPage) && pageSelfAddress(page) == at &&
           keys >= 0 && std::uint32_t(keys) < size;
}

// A record slot or a free slot: a kind, a 24-bit length and the slack its flags announce,
// all inside the file, the slack made of spaces as every write leaves it.
bool RegionWalk::slotAt(std::uint64_t at, Region& out) const {
    const std::uint64_t left = file_.size() - at;
    if (left < 4) return false;
    const std::uint8_t* p = file_.data() + at;
    const std::uint8_t flags = p[0];
    const std::uint8_t kind = flags & kSlotKindMask;
    const std::uint32_t length = u24At(p + 1);
    // The 24-bit length counts the slot's own 4 bytes of flags and length, so a record slot of
    // length L holds L-4 record bytes, which must lie between the shortest and longest record.
    if (length < 4 || length > left) return false;
    if (kind == kSlotRecord) {
        const std::uint32_t record = length - 4;
        if (record < shape_.shortestRecord || record > shape_.maxRecordLength) return false;
    } else if (kind != kSlotFree) {
        return false;
    }
    // A freed slot large enough for the free links carries its whole size, slack included.
    std::uint64_t slack = 0;
    // Slack is either short, held in the high bits of the flags, or, when those bits are zero, a
    // 4-byte word after the slot giving its size including the word. Example: slot length 20, word
    // 12 at offset 20, eight spaces, region length 32. Only a record's slack is checked for
    // spaces.
    if (flags != kSlotFree && (flags & kSlotHasSlack)) {
        const std::uint32_t shortSlack = flags >> kSlotShortSlackShift;
        if (shortSlack != 0) {
            slack = shortSlack;
            if (length + slack > left) return false;
            if (kind == kSlotRecord && !allSpaces({p + length, shortSlack})) return false;
        } else {
            if (std::uint64_t(length) + 4 > left) return false;
            slack = loadU32(p + length);
            if (slack < 4 || length + slack > left) return false;
            if (kind == kSlotRecord && !allSpaces({p + length + 4, std::size_t(slack - 4)}))
                return false;
        }
    } else if (flags & ~(kSlotKindMask | kSlotHasSlack)) {
        return false;  // slack bits without the slack mark
    }
    out.address = at;
    out.length = length + slack;
    if (kind == kSlotRecord) {
        out.kind = RegionKind::kRecordSlot;
        out.record = file_.subspan(at + 4, length - 4);
    } else {
        // A free slot counts as a free page only when its length is exactly the page size, its
        // flags are bare free flags and the word at offset 8 is zero.
        const bool freePage = length == shape_.pageSize && flags == kSlotFree && left >= 12 &&
                              loadU32(p + 8) == 0;
        out.kind = freePage ? RegionKind::kFreePage : RegionKind::kFreeSlot;
        out.record = {};
    }
    return true;
}

// What a freed slot of a file with one free list leaves behind it: its slack, a length
// word followed by spaces, or a few spaces.
bool RegionWalk::slackAt(std::uint64_t at, Region& out) const {
    const std::uint64_t left = file_.size() - at;
    const std::uint8_t* p = file_.data() + at;
    std::uint64_t length = 0;
    // Either a run of spaces, ending at the first other byte or the file's end, or a length word
    // of at least 4 that fits in the file followed by that many bytes less 4 of spaces; a word of
    // 10 covers itself and six spaces.
    if (p[0] == kSpace) {
        while (length < left && p[length] == kSpace) ++length;
    } else if (left >= 4) {
        const std::uint32_t word = loadU32(p);
        if (word < 4 || word > left || !allSpaces({p + 4, std::size_t(word - 4)})) return false;
        length = word;
    } else {
        return false;
    }
    out = Region{RegionKind::kSlack, at, length, {}};
    return true;
}

bool RegionWalk::regionAt(std::uint64_t at, Region& out) const {
    if (at >= file_.size()) return false;
    if (indexPageAt(at)) {
        out = Region{RegionKind::kIndexPage, at, shape_.pageSize, {}};
        return true;
    }
    // Slack is tried last because a single space already reads as slack.
    return slotAt(at, out) || slackAt(at, out);
}

bool RegionWalk::anchoredAt(std::uint64_t at) const {
    Region here;
    // Slack cannot anchor: any space byte would pass, so a scan would stop at the first space
    // inside damage.
    if (!regionAt(at, here) || here.kind == RegionKind::kSlack) return false;
    const std::uint64_t end = at + here.length;
    Region after;
    return end == file_.size() || regionAt(end, after);
}

std::uint64_t RegionWalk::nextAnchor(std::uint64_t from, std::uint64_t limit) const {
    // Byte-by-byte scan; each candidate may read two regions. Returns limit when none is found.
    for (std::uint64_t at = from; at < limit; ++at)
        if (anchoredAt(at)) return at;
    return limit;
}

bool RegionWalk::nextCurrent(Region& out) {
    const std::uint64_t size = file_.size();
    if (at_ >= size) return false;
    Region here;
    if (!regionAt(at_, here)) {
        out = skip(at_, nextAnchor(at_ + 1, size));
        return true;
    }
    const std::uint64_t end = at_ + here.length;
    Region after;
    if (here.kind != RegionKind::kIndexPage && end < size && !regionAt(end, after)) {
        // Nothing sound follows the slot: either the damage lies behind it, or its own
        // length is wrong and it swallows what follows. A sound start inside it tells.
        const std::uint64_t inside = nextAnchor(at_ + 1, end);
        // Example: a slot at 1000 of length 200 with nothing readable at 1200; an anchor at 1050
        // makes bytes 1000 to 1050 unreadable and the walk resumes at 1050. With no anchor inside,
        // the slot is kept and the next call skips from 1200.
        if (inside < end) {
            out = skip(at_, inside);
            return true;
        }
    }
    at_ = end;
    out = here;
    return true;
}

bool RegionWalk::nextOlder(Region& out) {
    // A record page's records come before the next page; once they run out, nextPageRecord clears
    // page_ and the page walk goes on.
    if (page_ != 0) {
        if (nextPageRecord(out)) return true;
    }
    const std::uint64_t size = file_.size();
    if (at_ >= size) return false;
    const std::uint32_t pageSize = shape_.pageSize;
    const std::uint8_t* p = file_.data() + at_;
    // Too few bytes for a page header, or a partial page that is not a record page: the rest of
    // the file becomes one unreadable region.
    if (pageSize < older::kPageHeaderSize || size - at_ < older::kPageHeaderSize ||
        (size - at_ < pageSize && pageKind(p) != older::kRecordPageKind)) {
        out = skip(at_, size);
        return true;
    }
    // Preset as a full index page; the checks below change its kind or replace it.
    out = Region{RegionKind::kIndexPage, at_, pageSize, {}};
    if (indexPageAt(at_)) {
        at_ += pageSize;
        return true;
    }
    if (p[0] == kSlotFree) {
        out.kind = RegionKind::kFreePage;
        at_ += pageSize;
        return true;
    }
    if (pageKind(p) != older::kRecordPageKind) {
        out = skip(at_, at_ + pageSize);
        return true;
    }
    older::RecordPageHeader header;
    std::memcpy(&header, p, sizeof header);
    const std::uint64_t first = at_ + older::kPageHeaderSize;
    // A record page cut short by the file's end still holds the records before the cut.
    const std::uint64_t limit = std::min<std::uint64_t>(at_ + pageSize, size);
    page_ = at_;
    pageRecordAt_ = first;
    // The page's end of used space bounds its records when it is believable; else the count.
    if (header.usedEnd >= first && header.usedEnd <= limit) {
        pageEnd_ = header.usedEnd;
        pageRecordsLeft_ = pageSize;
    } else {
        pageEnd_ = limit;
        pageRecordsLeft_ = std::min<std::uint32_t>(header.recordCount, pageSize);
    }
    out.kind = RegionKind::kRecordPage;
    // at_ moves past the page now, so its records are reported from pageRecordAt_ in the calls
    // that follow and are never reread as pages.
    at_ = limit;
    return true;
}

bool RegionWalk::pageRecordAt(std::uint64_t at, std::uint32_t& length) const {
    if (at + older::kRecordOverhead > pageEnd_) return false;
    const std::uint8_t* p = file_.data() + at;
    length = loadU32(p);
    // A page record starts with its length word and then a word equal to the page's address; its
    // length must lie within the record limits and the whole record before pageEnd_.
    return loadU32(p + 4) == page_ && length >= shape_.shortestRecord &&
           length <= shape_.maxRecordLength && at + older::kRecordOverhead + length <= pageEnd_;
}

bool RegionWalk::nextPageRecord(Region& out) {
    const std::uint64_t at = pageRecordAt_;
    if (pageRecordsLeft_ == 0 || at >= pageEnd_) {
        // Clearing page_ closes the page, so the next call goes back to reading pages at at_.
        page_ = 0;
        return false;
    }
    std::uint32_t length = 0;
    if (!pageRecordAt(at, length)) {
        // Every record names its page: the next header that does is where records go on.
        std::uint64_t resume = at + 1;
        while (resume < pageEnd_ && !pageRecordAt(resume, length)) ++resume;
        // The bytes up to the resumed header, or up to pageEnd_ when none names this page, become
        // one unreadable region.
        skipped_ += resume - at;
        out = Region{RegionKind::kUnreadable, at, resume - at, {}};
        pageRecordAt_ = resume;
        return true;
    }
    out = Region{RegionKind::kPageRecord, at, older::kRecordOverhead + length,
                 file_.subspan(at + older::kRecordOverhead, length)};
    pageRecordAt_ = at + older::kRecordOverhead + length;
    --pageRecordsLeft_;
    return true;
}

}  // namespace qel::filesys::inspection::walk
