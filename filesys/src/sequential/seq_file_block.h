// The control block of one open sequential file, and the requests on it.
//
// The block lives from open to close and belongs to the caller's handle variable. It
// keeps two 4096-byte buffers: the current one (the block being read, or the block being
// filled by writes) and the previous one (the block read before it, kept so that a record
// straddling the two can be rewritten in place).
//
// Reading and writing share the current buffer. A well-behaved caller either reads (and
// rewrites) or writes (and replaces) in one open; when it switches, the block first puts
// the buffered data where it belongs, so nothing is lost and no buffer overruns:
//   - a write after reads lands right after the record last read;
//   - a read after writes first writes the appended records out and reads what follows.
//
// Crashes and failures:
//   - reads end (status 9) at the first record that is not whole (torn tail);
//   - the first write of an input-output or extend open sets the writer-open mark in the
//     header, a clean close clears it; an open for input-output or extend of a file
//     whose mark is set cuts a torn tail before anything is written;
//   - a write that fails is taken back whole and keeps every record written before it;
//   - with POVFS_SYNC=FULL every write, rewrite and replace is in the file and synced
//     when it returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <povroqfs.h>

#include "platform/file.h"
#include "sequential/sequential_format.h"

namespace qel::filesys {

class SeqFileBlock {
  public:
    static constexpr int kOpenFlagOpen = 2;
    static constexpr int kOpenFlagClosed = 1;

    // Blocks are made by open.
    SeqFileBlock() = default;

    // Request 2: makes a new empty file (header only), replacing any old one; leaves it
    // closed.
    static std::int16_t create(const FileAttributes& attributes, const char* name) noexcept;
    // Request 5: opens `name` in `mode` (POVFS_OPEN_*); on success `out` owns the block.
    static std::int16_t open(const char* name, std::uint8_t mode,
                             std::unique_ptr<SeqFileBlock>& out) noexcept;

    bool isOpen() const noexcept { return openFlag_ == kOpenFlagOpen; }

    // Requests 21 and 23: store min(record length, capacity) bytes of the record in
    // `buffer` and report that count in `stored`.
    std::int16_t readFirst(std::span<std::byte> buffer, std::uint32_t& stored) noexcept;
    std::int16_t readNext(std::span<std::byte> buffer, std::uint32_t& stored) noexcept;
    // Request 4: appends a record.
    std::int16_t write(std::span<const std::byte> record) noexcept;
    // Request 7: overwrites the record last read with a record of the same length.
    std::int16_t rewrite(std::span<const std::byte> record) noexcept;
    // Request 8: replaces the record last written by a record of any length.
    std::int16_t replace(std::span<const std::byte> record) noexcept;
    // Request 6.
    void getAttributes(FileAttributes& out) const noexcept;
    // Request 1: writes what is buffered and closes the file. On success the caller
    // releases the block; on failure the block stays usable and the close can be
    // repeated.
    std::int16_t close() noexcept;

  private:
    using Buffer = std::array<std::byte, kSeqBlockSize>;
    enum class Phase { kIdle, kReading, kWriting };
    // Dirty flags.
    static constexpr std::uint32_t kPreviousRewritten = 1;
    static constexpr std::uint32_t kCurrentRewritten = 2;
    static constexpr std::uint32_t kCurrentAppended = 4;

    std::byte* current() noexcept { return buffers_[currentIndex_].data(); }
    std::byte* previous() noexcept { return buffers_[currentIndex_ ^ 1].data(); }
    // Blocks lie on 4096-byte file offsets, so that every full block read or written is
    // one page of the file: the first block after the header is the rest of the first
    // page. Bytes from `offset` to the end of its block:
    static std::uint32_t roomInBlock(std::uint64_t offset) noexcept {
        return kSeqBlockSize - static_cast<std::uint32_t>(offset % kSeqBlockSize);
    }
    // File offset of the first byte of the current buffer's data.
    std::uint64_t currentStart() const noexcept { return filePos_ - available_ - position_; }

    std::int16_t refill() noexcept;
    // Copies n bytes of the record stream to dst (or skips them when dst is null),
    // refilling as needed.
    std::int16_t consume(std::byte* dst, std::size_t n) noexcept;
    std::int16_t append(const std::byte* src, std::size_t n) noexcept;
    std::int16_t flushFull() noexcept;
    std::int16_t appendRecord(std::span<const std::byte> record) noexcept;
    std::int16_t rewriteInBuffers(std::span<const std::byte> record) noexcept;
    std::int16_t writeBackRewritten() noexcept;
    std::int16_t writeAppended() noexcept;
    std::int16_t beginReading() noexcept;
    std::int16_t beginWriting() noexcept;
    std::int16_t writeAt(std::uint64_t offset, const std::byte* data, std::size_t n) noexcept;
    // Open for input-output or extend: finds the end of the last whole record (and cuts
    // what follows it) when the writer-open mark was found set.
    std::int16_t findEndForWriting(bool markFoundSet) noexcept;
    // Sets the writer-open mark before the first record of this open is written.
    std::int16_t setWriterMark() noexcept;
    // Close: clears the mark once every record is in the file, if the file is known to
    // end at its last whole record.
    std::int16_t clearWriterMark() noexcept;
    std::int16_t writeMarkWord(std::uint32_t value) noexcept;
    // Reading met a record that is not whole: this and every later read return 9.
    std::int16_t endAtTornRecord() noexcept;
    // POVFS_SYNC=FULL: writes the appended bytes not yet in the file, then syncs.
    std::int16_t persistAppended() noexcept;
    std::int16_t syncIfFull() noexcept;

    // Attribute values of the header, kept for get-attributes.
    std::uint32_t minRecordLength_ = 0;
    std::uint32_t maxRecordLength_ = 0;
    std::uint32_t thirdLength_ = 0;
    std::int16_t numberOfKeys_ = 0;
    std::int16_t options_ = 0;
    std::uint16_t blockSize_ = kSeqBlockSize;

    int openFlag_ = 0;
    std::uint8_t mode_ = POVFS_OPEN_INPUT;
    platform::File file_;
    // The file position: just after the current buffer's data while reading, just after
    // the last block written while writing.
    std::uint64_t filePos_ = kSeqHeaderLength;
    std::uint64_t fileSize_ = 0;  // as far as this open knows it

    alignas(64) std::array<Buffer, 2> buffers_{};
    unsigned currentIndex_ = 0;
    std::uint32_t available_ = 0;          // reading: bytes of the current buffer not consumed
    std::uint32_t previousLength_ = 0;     // bytes of data in the previous buffer
    std::uint32_t space_ = kSeqBlockSize;  // writing: bytes still free in the current buffer
    // Writing: bytes at the start of the current buffer that are already in the file.
    std::uint32_t written_ = 0;
    std::uint32_t position_ = 0;  // next byte to consume or fill in the current buffer
    std::uint32_t dirty_ = 0;
    Phase phase_ = Phase::kIdle;
    bool fullSync_ = false;       // POVFS_SYNC=FULL at open
    bool tornRecord_ = false;     // reading stopped at a record that is not whole
    bool staleTail_ = false;      // a failed write left bytes past fileSize_ that close cuts
    bool writerMarkSet_ = false;  // the file's writer-open mark is (or may be) nonzero
    // Records were written before the file's end, over older bytes: the file may no
    // longer end at a whole record, so close leaves the mark set for the next writer.
    bool wroteInsideFile_ = false;

    bool hasLastRead_ = false;  // a record was read and can be rewritten
    std::uint32_t lastReadLength_ = 0;
    bool hasLastWritten_ = false;  // a record was written in this phase and can be replaced
    std::uint32_t lastWrittenLength_ = 0;
};

}  // namespace qel::filesys
