// The record area of a file of the older version: records kept in ascending primary key order
// inside chained record pages of P bytes (older_format.h), split when an insertion does not
// fit, merged or rebalanced when a deletion leaves a page less than half full. A cache of 16
// to 256 pages, found by their addresses (the record ranges of cached pages are disjoint),
// holds the pages, the least recently used going first; changed pages reach the file when their slot is reused, at a
// checkpoint and at close. Whenever records move, index 0's data items (their addresses) are
// moved with them.
//
// No page ever holds more than P bytes: a record that does not fit its page after a split
// gets a page of its own, rebalancing moves records only while they fit, and a rewrite that
// outgrows its page moves the record out. Records longer than P - 40 cannot be kept at all
// and are refused with POVFS_OLD_RECORD_TOO_LONG.
//
// Operations give file statuses (POVFS_*), like the current version's record area.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "indexed/data_file.h"
#include "indexed/index_result.h"
#include "indexed/older_format.h"

namespace qel::filesys::indexed {

class Btree;
class RecordArea;

class RecordPages {
  public:
    // P, the file's page size and the number of cached pages for a maximum record length.
    // kRecordTooLong above 65536.
    static IndexResult geometryFor(std::uint32_t maxRecordLength, std::uint32_t filePageSize,
                                   older::PageGeometry& out);

    // `header` is the file's header image and `end` the area that appends pages to the
    // file (shared with the index pages); both must outlive this object. `keyOffset` and
    // `keyLength` place the primary key in a record.
    RecordPages(DataFile& file, older::OlderHeaderFixed& header, RecordArea& end,
                std::uint32_t keyOffset, std::uint32_t keyLength);
    ~RecordPages();
    RecordPages(const RecordPages&) = delete;
    RecordPages& operator=(const RecordPages&) = delete;

    // Allocates the cache. kOk or kOutOfMemory.
    IndexResult setUp(const older::PageGeometry& geometry);
    // Index 0, whose data items follow the records; set once the indexes are open.
    void attachIndex0(Btree& index0) { index0_ = &index0; }

    // The record at `address`: `record` views its bytes in a cached page, valid until the
    // next call.
    int read(std::uint32_t address, std::span<const std::uint8_t>& record);
    // Inserts a record after the record at `after` (0: before every record); `address`
    // receives the new record's address.
    int insert(std::uint32_t after, std::span<const std::uint8_t> record, std::uint32_t& address);
    // Writes the record at `address` again with new contents; `newAddress` receives where it
    // now lives (it moves when it outgrows its page). Index 0's entry of this record is the
    // caller's to move; those of every other record moved are moved here.
    int rewrite(std::uint32_t address, std::span<const std::uint8_t> record,
                std::uint32_t& newAddress);
    // Removes the record at `address` (its index 0 entry is already gone).
    int remove(std::uint32_t address);
    // Writes every changed page; with `release` the cache is emptied and its storage freed.
    int flush(bool release);

    std::uint32_t pageSize() const { return pageSize_; }
    std::uint32_t slotCount() const { return std::uint32_t(slots_.size()); }
    std::uint32_t slotsInUse() const;
    // The longest record a page can hold.
    std::uint32_t longestRecord() const { return pageSize_ - older::kFirstRecordOffset; }

  private:
    struct Slot {
        std::uint32_t first = 1;  // range of record addresses; first > last: empty
        std::uint32_t last = 0;
        std::uint32_t page = 0;  // 0: no page
        bool changed = false;
        int newer = -1;  // the ring of use, most recent at mostRecent_
        int older = -1;
        std::unique_ptr<std::uint8_t[]> bytes;
    };

    older::RecordPageHeader head(int slot) const;
    void setHead(int slot, const older::RecordPageHeader& h);
    std::uint8_t* bytes(int slot) { return slots_[std::size_t(slot)].bytes.get(); }
    std::uint32_t lengthAt(int slot, std::uint32_t offset) const;

    void setPage(int slot, std::uint32_t page);
    void touch(int slot);
    void unlinkFromUse(int slot);
    void release(int slot);
    int takeSlot(int& slot);
    int loadPage(std::uint32_t page, int& slot);
    int fetchPage(std::uint32_t page, int& slot);
    int fetchRecord(std::uint32_t address, int& slot);

    // Counts, first and last record and free bytes of a page from its records up to `usedOff`.
    int rebuild(int slot, std::uint32_t usedOff);
    std::uint32_t usedOffset(int slot) const;
    int countFrom(int slot, std::uint32_t offset, std::uint32_t& count) const;
    const std::uint8_t* keyAt(int slot, std::uint32_t offset);
    int adjust(int slot, std::uint32_t offset, std::uint32_t count, std::uint32_t delta);
    void stampPage(int slot, std::uint32_t from, std::uint32_t to);

    int startPage(std::uint32_t page, std::uint32_t previous, std::uint32_t next, int& slot);
    int newPageAfter(int slot, int& fresh);
    int shiftTail(int slot, std::uint32_t from, std::uint32_t to);
    int getPage(std::uint32_t& page);
    int freePage(int slot);
    int moveTail(int slot, std::uint32_t fromOff, int& fresh);
    int writeFirst(std::span<const std::uint8_t> record, std::uint32_t& address);
    int place(int slot, std::uint32_t at, std::span<const std::uint8_t> record,
              std::uint32_t& address);
    int cut(int slot, std::uint32_t off);
    int afterDelete(int slot);
    int merge(int earlier, int later);
    int rebalance(int earlier, int later);

    DataFile& file_;
    older::OlderHeaderFixed& header_;
    RecordArea& end_;
    std::uint32_t keyOffset_;
    std::uint32_t keyLength_;
    Btree* index0_ = nullptr;
    std::uint32_t pageSize_ = 0;
    std::vector<Slot> slots_;
    std::map<std::uint32_t, int> byPage_;  // cached pages by address
    int mostRecent_ = -1;
    int leastRecent_ = -1;
    std::uint32_t neverUsed_ = 0;  // slots from here on have never held a page
    std::vector<std::uint8_t> keyScratch_;
    bool oneByOne_ = false;  // a rewritten record is out of its page
};

}  // namespace qel::filesys::indexed
