#include "sequential/sequential_tail.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include <povroqfs.h>

#include "sequential/sequential_format.h"
#include "sequential/sequential_status.h"

namespace qel::filesys {

namespace {

// Reads the file through a window of consecutive bytes: small records are read
// sequentially, a large one costs one read at its trailing word (which also brings the
// next record's leading word).
class WordReader {
  public:
    static constexpr std::size_t kWindowSize = 64 * 1024;

    WordReader(platform::File& file, std::uint64_t fileSize, std::byte* window) noexcept
        : file_(file), fileSize_(fileSize), window_(window) {}

    // The u32 at `offset`; the caller has checked that it lies inside the file.
    std::int16_t wordAt(std::uint64_t offset, std::uint32_t& out) noexcept {
        if (offset < windowStart_ || offset + kSeqLengthWordSize > windowStart_ + windowLength_) {
            const std::uint64_t want = std::min<std::uint64_t>(kWindowSize, fileSize_ - offset);
            std::size_t got = 0;
            if (int err = file_.readAt(offset, std::span(window_, want), got); err != 0) {
                return sequentialStatusFromSystemError(err);
            }
            windowStart_ = offset;
            windowLength_ = got;
            // The file shrank under us (it cannot while the open holds its lock):
            // whatever is missing is not a whole record.
            if (got < kSeqLengthWordSize) return POVFS_END_OF_FILE;
        }
        std::memcpy(&out, window_ + (offset - windowStart_), sizeof out);
        return POVFS_OK;
    }

  private:
    platform::File& file_;
    std::uint64_t fileSize_;
    std::byte* window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
};

}  // namespace

std::int16_t findEndOfWholeRecords(platform::File& file, std::uint64_t fileSize,
                                   std::uint64_t& end) noexcept {
    end = kSeqHeaderLength;
    if (fileSize <= kSeqHeaderLength) return POVFS_OK;

    std::unique_ptr<std::byte[]> window;
    try {
        window = std::make_unique_for_overwrite<std::byte[]>(WordReader::kWindowSize);
    } catch (const std::bad_alloc&) {
        return POVFS_OUT_OF_MEMORY;
    }
    WordReader reader(file, fileSize, window.get());

    std::uint64_t at = kSeqHeaderLength;
    while (fileSize - at >= kSeqRecordOverhead) {
        std::uint32_t leading = 0;
        std::uint32_t trailing = 0;
        std::int16_t status = reader.wordAt(at, leading);
        if (status == POVFS_OK && !recordFitsInFile(at, leading, fileSize)) break;
        if (status == POVFS_OK) status = reader.wordAt(at + kSeqLengthWordSize + leading, trailing);
        if (status == POVFS_END_OF_FILE) break;
        if (status != POVFS_OK) return status;
        if (trailing != leading) break;
        at += std::uint64_t{leading} + kSeqRecordOverhead;
        end = at;
    }
    return POVFS_OK;
}

}  // namespace qel::filesys
