// A walk over the regions of an indexed file, from the end of its header to the end of the
// file, by what the bytes themselves say: index pages, record slots, free slots and pages
// (current files); record pages, the records in them, free record pages and index pages
// (older files). Nothing is followed through a link, so the walk finds the records of a
// file whose indexes or free lists are broken. Where the bytes say nothing sound (damage,
// a torn write, zeros of a page never written) the walk skips to the next place where a
// region plausibly starts and reports the bytes skipped as a region of their own. Bounded:
// every step moves forward, and no byte outside the file is read.
#pragma once

#include <cstdint>
#include <span>

#include "indexed/data_file.h"

// Its own namespace: the check's map of a file's regions (record_regions.h) has types of
// the same names.
namespace qel::filesys::inspection::walk {

enum class RegionKind {
    kIndexPage,       // kind 1 or 2, its own address at offset 8
    kRecordSlot,      // a live record (current files)
    kFreeSlot,        // a freed slot on (or once on) a free-space class list
    kFreePage,        // a free index page, or a free record page of an older file
    kSlack,           // spaces a freed slot left behind it
    kRecordPage,      // older files: the page as a whole; its records follow as kPageRecord
    kPageRecord,      // older files: one record of the record page just reported
    kUnreadable,      // bytes no region could be read from (skipped)
};

struct Region {
    RegionKind kind = RegionKind::kUnreadable;
    std::uint64_t address = 0;  // first byte of the region (a page record: its 8-byte header)
    std::uint64_t length = 0;   // bytes the region takes
    std::span<const std::uint8_t> record;  // the record's bytes (record slots, page records)
};

// What the walk needs to know of the file, from its header.
struct FileShape {
    std::uint32_t headerLength = 0;
    std::uint32_t pageSize = 0;        // index pages; record pages of an older file too
    std::uint32_t shortestRecord = 0;  // end of the last key
    std::uint32_t maxRecordLength = 0;
    bool olderVersion = false;
};

class RegionWalk {
  public:
    RegionWalk(std::span<const std::uint8_t> file, const FileShape& shape);

    // The next region in file order; false once the end of the file is reached.
    bool next(Region& out);

    std::uint64_t position() const { return at_; }
    std::uint64_t bytesSkipped() const { return skipped_; }

  private:
    bool nextCurrent(Region& out);
    bool nextOlder(Region& out);
    bool nextPageRecord(Region& out);
    bool pageRecordAt(std::uint64_t at, std::uint32_t& length) const;
    // The region that starts at `at` when its bytes are sound there.
    bool regionAt(std::uint64_t at, Region& out) const;
    bool slotAt(std::uint64_t at, Region& out) const;
    bool slackAt(std::uint64_t at, Region& out) const;
    bool indexPageAt(std::uint64_t at) const;
    // A place where a region starts that is followed by a sound region or the file's end.
    bool anchoredAt(std::uint64_t at) const;
    std::uint64_t nextAnchor(std::uint64_t from, std::uint64_t limit) const;
    Region skip(std::uint64_t from, std::uint64_t to);

    std::span<const std::uint8_t> file_;
    FileShape shape_;
    std::uint64_t at_ = 0;
    std::uint64_t skipped_ = 0;
    // Older files: the records of the record page being reported.
    std::uint64_t page_ = 0;
    std::uint64_t pageRecordAt_ = 0;
    std::uint64_t pageEnd_ = 0;
    std::uint32_t pageRecordsLeft_ = 0;
};

// The bytes of the file open as `file`, mapped whole (empty when they cannot be mapped).
std::span<const std::uint8_t> wholeFileBytes(indexed::DataFile& file);

}  // namespace qel::filesys::inspection::walk
