// Index pages that a writer's page caches have let go, held in memory until the next
// checkpoint, the close, or a lack of room writes them to the file. Random inserts into a
// large index evict and fetch the same leaves again and again; a page changed again while
// it is held costs no write. Nothing is lost by holding pages: the journal replays every
// request since the last checkpoint, and every checkpoint writes the held pages first.
//
// Least recently held pages are written first when the budget is reached; the rest are
// written in address order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <span>

#include "indexed/address_table.h"

namespace qel::filesys::indexed {

struct DataFile;

class PageWriteBack {
  public:
    // Holds at most `budgetBytes` of pages; with 0 every page is written at once.
    explicit PageWriteBack(std::size_t budgetBytes);
    PageWriteBack(const PageWriteBack&) = delete;
    PageWriteBack& operator=(const PageWriteBack&) = delete;

    // Copies the held page at `address` into `out`; false when none is held there.
    bool read(std::uint32_t address, std::span<std::uint8_t> out) const;

    // Holds a copy of the page, replacing one held at the same address. When the budget is
    // reached the least recently held page is written to `file` first; when that write
    // fails (a system error is returned) or memory runs short, the page is written
    // through instead of held.
    int hold(std::uint32_t address, std::span<const std::uint8_t> page, DataFile& file);

    // The page at `address` is no longer an index page: its held copy must never be written.
    void drop(std::uint32_t address);

    // Writes every held page in address order and lets each go once written. On an error
    // the pages not yet written stay held and the system error is returned.
    int writeAll(DataFile& file);

    // Lets every held page go unwritten (the file is about to be brought back from its
    // journal).
    void clear();

    std::size_t heldPages() const { return byAddress_.size(); }
    // Set at open; tests set a small one, so that pages go to the file at almost every hold.
    void setBudget(std::size_t budgetBytes) { budgetBytes_ = budgetBytes; }

  private:
    struct Held {
        std::uint32_t address = 0;
        std::size_t size = 0;
        std::unique_ptr<std::uint8_t[]> bytes;
    };
    using List = std::list<Held>;  // most recently held first

    int writeOne(const Held& page, DataFile& file);

    std::size_t budgetBytes_;
    std::size_t heldBytes_ = 0;
    List order_;
    AddressTable<List::iterator> byAddress_;
};

}  // namespace qel::filesys::indexed
