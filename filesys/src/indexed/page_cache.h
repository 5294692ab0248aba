// The page cache of one index: up to 31 pages, each slot stamped with the index's use
// counter at its last use; the least recently stamped page is evicted, and written back
// when it changed. Pages reach the file at eviction, at a checkpoint and at close.
#pragma once

#include "index_result.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace qel::filesys::indexed {

// What an index needs from the file that holds it. The open indexed file implements it
// over the platform file seam; addresses are byte offsets in the file.
class PageFile {
  public:
    virtual ~PageFile() = default;
    // Reads page.size() bytes at `address`. 0, or non-zero on an error or a short read.
    virtual int readPage(std::uint32_t address, std::span<std::uint8_t> page) = 0;
    // Writes the page at `address`. 0, or non-zero on an error.
    virtual int writePage(std::uint32_t address, std::span<const std::uint8_t> page) = 0;
    // A page of the file's page size for a new index page: the head of the file's free page
    // list, else a page of zeros appended at the end of the file. `address` is set whenever
    // a place was found, even when writing the zeros failed (the new page then lives in the
    // cache until its write-back); it stays 0 when no page could be had.
    virtual int allocatePage(std::uint32_t& address) = 0;
    // Puts the page at the head of the file's free page list (writes its free header).
    virtual int freePage(std::uint32_t address) = 0;
    // Current size of the file in bytes; bounds walks along a level of a damaged index.
    virtual std::uint64_t sizeInBytes() = 0;
};

class PageCache {
  public:
    static constexpr int kSlots = 31;

    PageCache() = default;
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    // Empties the cache and sets the file and page size for the next pages.
    void reset(PageFile* file, std::uint32_t pageSize);

    // Raises the use counter: pages fetched from now on belong to a new operation.
    void beginOperation();

    // The page at `address`, read from the file unless cached. With `makeNew` nothing is
    // read and the caller fills the page. kOk, or kInconsistent / kIoError / kOutOfMemory.
    IndexResult fetch(std::uint32_t address, std::uint8_t*& page, bool makeNew = false);

    // Marks a cached page as changed since it was read.
    static void markChanged(std::uint8_t* page);

    // A freed page leaves the cache without being written back.
    void forget(std::uint32_t address);

    // Writes every cached page back (changed or not) with its changed mark set. Pages
    // whose own address does not match their slot are skipped. kInconsistent when a page
    // was skipped, else kIoError when a write failed, else kOk.
    IndexResult writeAll();

    // Writes the changed pages back and keeps every page cached (a checkpoint). A page whose
    // write fails stays changed. kOk, or kInconsistent / kIoError.
    IndexResult flushChanged();

    // Frees every buffer; the cache is empty afterwards.
    void release();

    std::uint32_t pageSize() const { return pageSize_; }

  private:
    IndexResult evictInto(int slot);

    PageFile* file_ = nullptr;
    std::uint32_t pageSize_ = 0;
    int slotsInUse_ = 0;
    int useCounter_ = 0;
    std::array<std::uint32_t, kSlots> addresses_{};
    std::array<int, kSlots> stamps_{};
    std::array<std::unique_ptr<std::uint8_t[]>, kSlots> buffers_;
};

}  // namespace qel::filesys::indexed
