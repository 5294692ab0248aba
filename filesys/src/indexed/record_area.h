// The record area of an indexed file: variable-length record slots spread between the
// index pages, the free-space classes that keep freed slots for reuse, the 64 KB buffer
// that gathers records appended at the end of the file, and the allocation of index pages.
//
// The area works on the header image of the open file (free page list head, class heads)
// and keeps its own per-open state (record buffer, append buffer, current slot) outside it.
// Its operations give file statuses (POVFS_*), not index results: most of their failures
// are system errors, whose status depends on the error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "indexed/data_file.h"
#include "indexed/indexed_format.h"

namespace qel::filesys::indexed {

class RecordArea {
  public:
    // The longest record a slot can hold (its length field has 24 bits, header included).
    static constexpr std::uint32_t kLongestRecord = 0xFFFFFFu - 4;

    // `header` is the file's header image; it must outlive the area.
    RecordArea(DataFile& file, IsamHeaderFixed& header, bool writable);

    // Allocates the record buffer (and the append buffer when writable and the maximum
    // record length is at most 32760). Returns 0 or a status.
    int setUp();

    // Reads the record at `address`. On success `record` views the bytes in the record
    // buffer (valid until the next call) and the slot becomes the current slot. A slot that
    // is not a record inside the file within the file's record lengths gives
    // POVFS_FILE_DAMAGED.
    int read(std::uint32_t address, std::span<const std::uint8_t>& record);

    // Writes a new record (rewrite false) or the current slot's record again (rewrite true).
    // `address` receives where the record now lives; a rewrite that no longer fits its slot
    // moves the record, and the caller moves index 0's entry to the new address.
    int write(std::span<const std::uint8_t> record, bool rewrite, std::uint32_t& address);

    // Frees the slot at `address` onto its free-space class list.
    int free(std::uint32_t address);

    // Writes the append buffer to the file and releases it (close). On failure the buffer
    // is kept, so that the close can be tried again.
    int writeBack();
    // Writes the append buffer to the file and keeps it for further records (checkpoint).
    int flush();

    // An index page of the file's page size: the head of the free page list, else a new
    // page of zeros at the end of the file.
    int getPage(std::uint32_t& address);
    // Puts an index page on the free page list.
    int freePage(std::uint32_t address);
    // `length` bytes of zeros at the end of the file (after the append buffer is written);
    // `address` receives where. The pages of both indexes and record pages come from here.
    int appendZeros(std::uint32_t length, std::uint32_t& address);

    std::uint32_t currentAddress() const { return currentAddress_; }
    std::uint32_t currentSlotSize() const { return currentSlotSize_; }
    std::uint32_t classCount() const { return classCount_; }
    std::uint32_t appendOffset() const { return appendOffset_; }
    std::uint32_t appendFill() const { return appendFill_; }
    std::uint32_t recordBufferSize() const { return maxRecord_ + 4; }
    // End of the file as the area sees it (bytes on disk; the append buffer lies after).
    std::uint64_t fileEnd() const { return fileEnd_; }

    // The free-space class (1..6) of a record length.
    std::uint32_t classOf(std::uint32_t length) const;

  private:
    struct FreeLinks {
        std::uint32_t size = 0;
        std::uint32_t next = 0;
        std::uint32_t nextSize = 0;
    };

    bool inAppendBuffer(std::uint32_t address) const;
    bool slotHeaderSound(const std::uint8_t* slot) const;
    int flushAppend();
    int readFreeLinks(std::uint32_t address, FreeLinks& out);
    int writeFreeLinks(std::uint32_t address, const FreeLinks& h);
    int newSlot(std::uint32_t needed, std::uint32_t recordLength, std::uint32_t& address,
                std::uint32_t& slotSize);
    int takeFirst(std::uint32_t cls, std::uint32_t needed, std::uint32_t& address,
                  std::uint32_t& slotSize);
    std::optional<int> readFromView(std::uint32_t address, std::span<const std::uint8_t>& record);
    bool viewCovers(std::uint64_t end);
    int readSlotBytes(std::uint32_t address, std::span<std::uint8_t> out, std::size_t& got);
    int writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);

    std::uint32_t classHeadAddress(std::uint32_t cls) const;
    std::uint32_t classHeadSize(std::uint32_t cls) const;
    void setClassHead(std::uint32_t cls, std::uint32_t address, std::uint32_t size);

    DataFile& file_;
    IsamHeaderFixed& header_;
    bool writable_;
    std::uint32_t minRecord_ = 0;
    std::uint32_t maxRecord_ = 0;
    std::uint32_t shortest_ = 0;
    std::uint32_t pageSize_ = 0;
    std::uint32_t headerLength_ = 0;
    std::uint32_t classCount_ = 1;

    std::vector<std::uint8_t> recordBuffer_;
    std::vector<std::uint8_t> appendBuffer_;
    std::uint32_t appendOffset_ = 0;
    std::uint32_t appendFill_ = 0;
    std::uint64_t fileEnd_ = 0;

    std::uint32_t currentAddress_ = 0;
    std::uint32_t currentSlotSize_ = 0;
};

}  // namespace qel::filesys::indexed
