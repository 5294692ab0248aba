/*
 * Cuts the bytes after an indexed file's header into regions in address order. In the current
 * format, a region is an index page, recognised by its kind and its own address, or a record or
 * free slot sized from its 24-bit length and its slack; loose slack behind freed slots in a
 * one-class file is stepped over. In the older format, each region is one whole page, classed by
 * its first bytes. The map records where the walk ended and whether that was the file's end, and
 * lookups binary-search its regions by address.
 */
#include "inspection/record_regions.h"

#include <algorithm>

#include "indexed/btree_page.h"
#include "indexed/indexed_format.h"
#include "indexed/older_format.h"

namespace qel::filesys::inspection {

using namespace indexed;

namespace {

// Progress is reported once per 65536 regions mapped, checked before each new region.
constexpr std::uint64_t kProgressEvery = 65536;

std::uint32_t u24At(const std::uint8_t* p) {
    // Byte 0 holds the slot's kind and flags; bytes 1 to 3 hold the length, low byte first, so 10
    // 02 00 gives 528.
    return std::uint32_t(p[1]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]) << 16;
}

bool isIndexPage(std::span<const std::uint8_t> file, std::uint64_t at, std::uint32_t pageSize) {
    // A page must fit whole in what remains and must name its own offset, so page-like bytes
    // elsewhere are not taken for a page.
    if (file.size() - at < pageSize || pageSize < kIndexPageEntriesOffset) return false;
    const std::uint8_t* p = file.data() + at;
    const std::uint16_t kind = pageKind(p);
    return (kind == kInternalPage || kind == kLeafPage) && pageSelfAddress(p) == at;
}

// The whole size of a record slot, or of a free slot too small for a free header, from its
// length field and its slack; 0 when the slot cannot be read from the bytes there are.
std::uint64_t slotExtent(std::span<const std::uint8_t> file, std::uint64_t at) {
    const std::uint8_t* p = file.data() + at;
    const std::uint64_t length = u24At(p);
    if (length < sizeof(RecordSlotHeader)) return 0;
    std::uint64_t slack = 0;
    if (p[0] & kSlotHasSlack) {
        // Short slack sits in the flag byte's upper bits; a 0 there means a 32-bit slack word
        // follows the record, and a word under 4 is refused.
        slack = p[0] >> kSlotShortSlackShift;
        if (slack == 0) {
            if (file.size() - at < length + 4) return 0;
            slack = loadU32(p + length);
            if (slack < 4) return 0;
        }
    }
    const std::uint64_t whole = length + slack;
    // Length 100 with slack 12 gives 112, or 0 when fewer than 112 bytes remain.
    return file.size() - at < whole ? 0 : whole;
}

// Slack a one-class file left behind a freed slot: 1 to 3 spaces, or its length word and
// spaces. Its size, or 0 when the bytes there are not such slack.
std::uint64_t leftSlack(std::span<const std::uint8_t> file, std::uint64_t at) {
    const std::uint8_t* p = file.data() + at;
    const std::uint64_t room = file.size() - at;
    // Up to 3 spaces count as slack; otherwise a word of 8 followed by 4 spaces gives 8.
    if (p[0] == ' ') {
        std::uint64_t n = 1;
        while (n < 3 && n < room && p[n] == ' ') ++n;
        return n;
    }
    if (room < 4) return 0;
    const std::uint64_t slack = loadU32(p);
    if (slack < 4 || slack > room) return 0;
    for (std::uint64_t i = 4; i < slack; ++i)
        if (p[i] != ' ') return 0;
    return slack;
}

void walkCurrent(std::span<const std::uint8_t> file, const RegionLayout& layout, RegionMap& map,
                 const ProgressReporter& progress) {
    std::uint64_t at = layout.headerLength;
    std::uint64_t nextReport = kProgressEvery;
    while (at < file.size()) {
        if (progress && map.regions.size() >= nextReport) {
            progress({at, file.size(), map.regions.size()});
            nextReport += kProgressEvery;
        }
        const std::uint8_t* p = file.data() + at;
        const std::uint64_t room = file.size() - at;
        Region region{std::uint32_t(at), 0, RegionKind::kRecordSlot};
        std::uint64_t size = 0;
        // This is tested first, so a whole index page is never read as a slot.
        if (isIndexPage(file, at, layout.pageSize)) {
            region.kind = RegionKind::kIndexPage;
            size = layout.pageSize;
        } else if (room >= 4 && (p[0] & kSlotKindMask) == kSlotRecord) {
            size = slotExtent(file, at);
        } else if (room >= 4 && (p[0] & kSlotKindMask) == kSlotFree) {
            region.kind = RegionKind::kFreeSlot;
            // A free header's size is the whole slot; a slot too small for one keeps the
            // record's length field and slack.
            size = u24At(p) >= sizeof(FreeHeader) && p[0] == kSlotFree
                       ? (u24At(p) <= room ? u24At(p) : 0)
                       : slotExtent(file, at);
        }
        // Space that cannot be sized is tried as slack only in a one-class file, and only when it
        // follows a slot rather than an index page.
        if (size == 0 && layout.oneFreeClass && !map.regions.empty() &&
            map.regions.back().kind != RegionKind::kIndexPage) {
            if (std::uint64_t slack = leftSlack(file, at)) {
                at += slack;  // belongs to no region: nothing may point at it
                continue;
            }
        }
        // Anything else ends the walk here, and the map is then incomplete.
        if (size == 0) break;
        region.size = std::uint32_t(size);
        map.regions.push_back(region);
        at += size;
    }
    map.end = at;
    map.complete = at == file.size();
}

void walkOlder(std::span<const std::uint8_t> file, const RegionLayout& layout, RegionMap& map,
               const ProgressReporter& progress) {
    const std::uint32_t page = layout.pageSize;
    std::uint64_t at = layout.headerLength;
    std::uint64_t nextReport = kProgressEvery;
    // Pages are taken while a whole one remains; a page size of 0 maps nothing, and a short tail
    // leaves the map incomplete.
    while (page != 0 && file.size() - at >= page && at < file.size()) {
        if (progress && map.regions.size() >= nextReport) {
            progress({at, file.size(), map.regions.size()});
            nextReport += kProgressEvery;
        }
        const std::uint8_t* p = file.data() + at;
        // Bytes that match no kind still become an unknown page, so this walk never stops early.
        Region region{std::uint32_t(at), page, RegionKind::kUnknown};
        if (isIndexPage(file, at, page))
            region.kind = RegionKind::kIndexPage;
        else if (pageKind(p) == older::kRecordPageKind)
            region.kind = RegionKind::kRecordPage;
        else if ((p[0] & kSlotKindMask) == kSlotFree)
            region.kind = RegionKind::kFreeRecordPage;
        map.regions.push_back(region);
        at += page;
    }
    map.end = at;
    map.complete = at == file.size();
}

}  // namespace

// Matches exact starts only; both walks add regions in rising address order, which the search
// needs.
const Region* RegionMap::startingAt(std::uint32_t address) const {
    auto it = std::lower_bound(regions.begin(), regions.end(), address,
                               [](const Region& r, std::uint32_t a) { return r.address < a; });
    return it != regions.end() && it->address == address ? &*it : nullptr;
}

const Region* RegionMap::holding(std::uint64_t address) const {
    auto it = std::upper_bound(regions.begin(), regions.end(), address,
                               [](std::uint64_t a, const Region& r) { return a < r.address; });
    if (it == regions.begin()) return nullptr;
    --it;
    // With regions at 1000 of 200 bytes and at 1300, address 1250 falls in the gap and gives null,
    // while 1199 gives the first region.
    return address < std::uint64_t(it->address) + it->size ? &*it : nullptr;
}

RegionMap walkRegions(std::span<const std::uint8_t> file, const RegionLayout& layout,
                      const ProgressReporter& progress) {
    RegionMap map;
    // Addresses have 32 bits: nothing past 4 GB can belong to the file.
    file = file.first(std::min<std::size_t>(file.size(), 0xFFFFFFFFull));
    // A file no longer than its header yields no regions, and the end is set to the file size.
    if (file.size() <= layout.headerLength) {
        map.end = file.size();
        return map;
    }
    if (layout.olderVersion)
        walkOlder(file, layout, map, progress);
    else
        walkCurrent(file, layout, map, progress);
    return map;
}

}  // namespace qel::filesys::inspection
