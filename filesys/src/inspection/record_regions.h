// The regions of an indexed file after its header, found by walking the file from the end of
// the header to its end: each region says what it is and how long it is. A current file
// holds index pages (kind 1 or 2, carrying their own address), record slots (kind 4) and
// free slots and free pages (kind 8) one after the other; a file of the older version holds
// pages of one size: index pages, record pages and free pages. The walk reads only the
// bytes it is given, so a damaged file cannot take it outside them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "inspection/work_progress.h"

namespace qel::filesys::inspection {

enum class RegionKind : std::uint8_t {
    kIndexPage,
    kRecordSlot,      // current files: a live record
    kFreeSlot,        // current files: a free slot or a free index page
    kRecordPage,      // older files
    kFreeRecordPage,  // older files: a free record page or a free index page
    kUnknown,         // older files: a page that is none of these
};

struct Region {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    RegionKind kind = RegionKind::kUnknown;
};

struct RegionMap {
    std::vector<Region> regions;  // ascending, without gaps from the header on
    // Where the walk stopped: the file's end, or the first bytes no region could be read
    // from (a current file cannot be walked past them).
    std::uint64_t end = 0;
    bool complete = true;

    // The region that starts at `address`, or null.
    const Region* startingAt(std::uint32_t address) const;
    // The region that holds `address`, or null.
    const Region* holding(std::uint64_t address) const;
    std::size_t indexOf(const Region* region) const {
        return std::size_t(region - regions.data());
    }
};

struct RegionLayout {
    std::uint32_t headerLength = 0;
    std::uint32_t pageSize = 0;  // the file's page size (record page size when older)
    bool olderVersion = false;
    // Files with one free-space class free a slot without its slack, which then stays
    // behind the free slot as spaces, or as its length word and spaces.
    bool oneFreeClass = false;
};

RegionMap walkRegions(std::span<const std::uint8_t> file, const RegionLayout& layout,
                      const ProgressReporter& progress);

}  // namespace qel::filesys::inspection
