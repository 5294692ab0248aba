/*
 * Keeps up to 31 page buffers for one index, found by a linear scan of slot addresses and aged by
 * stamps taken from a use counter that beginOperation raises once per operation. fetch serves a
 * hit, or else fills a free slot, a newly allocated slot, or the slot with the lowest stamp, which
 * is written back first only when its changed mark is set. A page whose recorded own address
 * differs from its slot is treated as inconsistent throughout. flushChanged and writeAll write
 * pages without letting them go; release frees the buffers.
 */
#include "page_cache.h"

#include "btree_page.h"

#include <new>

namespace qel::filesys::indexed {

namespace {

constexpr std::uint32_t kFreeSlot = 0xFFFFFFFF;

}  // namespace

// release runs first, so pages still cached for the previous file are dropped unwritten.
void PageCache::reset(PageFile* file, std::uint32_t pageSize) {
    release();
    file_ = file;
    pageSize_ = pageSize;
    useCounter_ = 0;
}

void PageCache::beginOperation() {
    ++useCounter_;
    // Keep the stamps small; their order is all that counts.
    if (useCounter_ > 65535) {
        // Example: a counter reaching 65536 becomes 65281 and a stamp of 65000 becomes 64745;
        // stamps below 255 all become 0 and lose their order among themselves.
        useCounter_ -= 255;
        for (int i = 0; i < slotsInUse_; ++i) stamps_[i] = stamps_[i] >= 255 ? stamps_[i] - 255 : 0;
    }
}

void PageCache::markChanged(std::uint8_t* page) {
    setPageChanged(page, true);
}

IndexResult PageCache::fetch(std::uint32_t address, std::uint8_t*& page, bool makeNew) {
    int freeSlot = -1;
    // A hit only restamps the page; freeSlot remembers the last free slot seen, for use when the
    // page is not cached.
    for (int i = 0; i < slotsInUse_; ++i) {
        if (addresses_[i] == address) {
            stamps_[i] = useCounter_;
            page = buffers_[i].get();
            // With makeNew the caller is about to overwrite the page, so a mismatched image is not
            // an error.
            if (pageSelfAddress(page) != address && !makeNew) return IndexResult::kInconsistent;
            return IndexResult::kOk;
        }
        if (addresses_[i] == kFreeSlot) freeSlot = i;
    }
    // Address 0 is never read from the file or given a slot.
    if (address == 0) return IndexResult::kInconsistent;

    int slot = freeSlot;
    if (slot < 0) {
        // Buffers are allocated only when needed, one per slot, until all 31 exist.
        if (slotsInUse_ < kSlots) {
            slot = slotsInUse_;
            buffers_[slot].reset(new (std::nothrow) std::uint8_t[pageSize_]);
            if (!buffers_[slot]) return IndexResult::kOutOfMemory;
            addresses_[slot] = kFreeSlot;
            ++slotsInUse_;
        } else {
            // The lowest stamp marks the least recently used slot.
            slot = 0;
            for (int i = 1; i < slotsInUse_; ++i)
                if (stamps_[i] < stamps_[slot]) slot = i;
            // Every page is in use by the running operation: nothing may be evicted.
            if (stamps_[slot] == useCounter_) return IndexResult::kInconsistent;
            if (IndexResult rc = evictInto(slot); failed(rc)) return rc;
        }
    }

    std::uint8_t* buffer = buffers_[slot].get();
    // The slot is claimed before the read and given back when the read fails or the page is
    // mismatched, so a slot never names an address it does not hold.
    stamps_[slot] = useCounter_;
    addresses_[slot] = address;
    page = buffer;
    if (makeNew) return IndexResult::kOk;
    if (file_->readPage(address, {buffer, pageSize_}) != 0) {
        addresses_[slot] = kFreeSlot;
        return IndexResult::kIoError;
    }
    // writeAll stores pages with their changed mark set, so a page read back may carry it;
    // clearing it keeps an unchanged page from being written at eviction.
    setPageChanged(buffer, false);
    if (pageSelfAddress(buffer) != address) {
        addresses_[slot] = kFreeSlot;
        return IndexResult::kInconsistent;
    }
    return IndexResult::kOk;
}

IndexResult PageCache::evictInto(int slot) {
    std::uint8_t* victim = buffers_[slot].get();
    const std::uint32_t address = addresses_[slot];
    if (address == kFreeSlot || !pageChanged(victim)) {
        addresses_[slot] = kFreeSlot;
        return IndexResult::kOk;
    }
    if (pageSelfAddress(victim) != address) {
        addresses_[slot] = kFreeSlot;
        return IndexResult::kInconsistent;
    }
    // The mark is cleared before the write, so the image that reaches the file is unmarked.
    setPageChanged(victim, false);
    if (file_->writePage(address, {victim, pageSize_}) != 0) {
        // The page stays cached and changed: a later write-back may still succeed.
        setPageChanged(victim, true);
        return IndexResult::kIoError;
    }
    addresses_[slot] = kFreeSlot;
    return IndexResult::kOk;
}

IndexResult PageCache::flushChanged() {
    // Stops at the first mismatched page or failed write; pages before it are already written and
    // clean, and those after it stay changed.
    for (int i = 0; i < slotsInUse_; ++i) {
        if (addresses_[i] == kFreeSlot) continue;
        std::uint8_t* page = buffers_[i].get();
        if (!pageChanged(page)) continue;
        if (pageSelfAddress(page) != addresses_[i]) return IndexResult::kInconsistent;
        setPageChanged(page, false);
        if (file_->writePage(addresses_[i], {page, pageSize_}) != 0) {
            setPageChanged(page, true);
            return IndexResult::kIoError;
        }
    }
    return IndexResult::kOk;
}

// Only the slot is freed; its buffer stays for reuse.
void PageCache::forget(std::uint32_t address) {
    for (int i = 0; i < slotsInUse_; ++i)
        if (addresses_[i] == address) addresses_[i] = kFreeSlot;
}

IndexResult PageCache::writeAll() {
    bool mismatched = false;
    bool ioError = false;
    for (int i = 0; i < slotsInUse_; ++i) {
        if (addresses_[i] == kFreeSlot) continue;
        std::uint8_t* page = buffers_[i].get();
        if (pageSelfAddress(page) != addresses_[i]) {
            mismatched = true;
            continue;
        }
        // The mark is set before the write, so every page stays marked changed both in memory and
        // in the file; the loop goes on past failed writes.
        setPageChanged(page, true);
        if (file_->writePage(addresses_[i], {page, pageSize_}) != 0) ioError = true;
    }
    if (mismatched) return IndexResult::kInconsistent;
    return ioError ? IndexResult::kIoError : IndexResult::kOk;
}

void PageCache::release() {
    for (int i = 0; i < kSlots; ++i) {
        buffers_[i].reset();
        addresses_[i] = kFreeSlot;
        stamps_[i] = 0;
    }
    slotsInUse_ = 0;
}

}  // namespace qel::filesys::indexed
