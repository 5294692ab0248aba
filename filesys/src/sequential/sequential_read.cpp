// Reading records: refilling the buffers block by block, read first and read next.
#include <algorithm>
#include <cstring>

#include "sequential/seq_file_block.h"
#include "sequential/sequential_status.h"
#include "sequential/sequential_tail.h"

namespace qel::filesys {

// Makes the next block of the file current (it ends at the next 4096-byte boundary). Called when
// the current buffer is fully consumed; the current buffer becomes the previous one, so that a
// record straddling the two can still be rewritten.
std::int16_t SeqFileBlock::refill() noexcept {
    if (dirty_ & kPreviousRewritten) {
        const std::uint64_t at = currentStart() - previousLength_;
        if (int err = file_.writeAt(at, std::span(previous(), previousLength_)); err != 0) {
            return sequentialStatusFromSystemError(err);
        }
    }
    dirty_ = (dirty_ & kCurrentRewritten) ? kPreviousRewritten : 0;
    previousLength_ = position_ + available_;
    currentIndex_ ^= 1;
    position_ = 0;
    available_ = 0;

    std::size_t got = 0;
    const std::span block(current(), roomInBlock(filePos_));
    if (int err = file_.readAt(filePos_, block, got); err != 0) {
        return sequentialStatusFromSystemError(err);
    }
    available_ = static_cast<std::uint32_t>(got);
    filePos_ += got;
    return got == 0 ? POVFS_END_OF_FILE : POVFS_OK;
}

std::int16_t SeqFileBlock::consume(std::byte* dst, std::size_t n) noexcept {
    while (n > 0) {
        if (available_ == 0) {
            if (std::int16_t status = refill(); status != POVFS_OK) return status;
        }
        const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::size_t>(n, available_));
        if (dst != nullptr) {
            std::memcpy(dst, current() + position_, take);
            dst += take;
        }
        position_ += take;
        available_ -= take;
        n -= take;
    }
    return POVFS_OK;
}

// Appended records still in the buffer go to the file before anything is read.
std::int16_t SeqFileBlock::beginReading() noexcept {
    if (phase_ == Phase::kReading) return POVFS_OK;
    if (phase_ == Phase::kWriting) {
        if (std::int16_t status = writeAppended(); status != POVFS_OK) return status;
        filePos_ += position_;
        position_ = 0;
        written_ = 0;
        space_ = roomInBlock(filePos_);
        available_ = 0;
        previousLength_ = 0;
        hasLastWritten_ = false;
    }
    phase_ = Phase::kReading;
    return POVFS_OK;
}

std::int16_t SeqFileBlock::endAtTornRecord() noexcept {
    tornRecord_ = true;
    return POVFS_END_OF_FILE;
}

// A record is returned only when it is whole: it ends inside the file and its two
// length words agree. Anything else is a torn tail (a writer died mid-record), and the
// reading ends there with 9 as at the end of the file.
std::int16_t SeqFileBlock::readNext(std::span<std::byte> buffer, std::uint32_t& stored) noexcept {
    if (std::int16_t status = beginReading(); status != POVFS_OK) return status;
    hasLastRead_ = false;
    if (tornRecord_) return POVFS_END_OF_FILE;

    // Most records lie whole in the current buffer and fit the caller's.
    if (available_ >= kSeqRecordOverhead) {
        const std::byte* at = current() + position_;
        std::uint32_t length = 0;
        std::memcpy(&length, at, sizeof length);
        if (length <= buffer.size() && length <= available_ - kSeqRecordOverhead) {
            std::uint32_t trailing = 0;
            std::memcpy(&trailing, at + kSeqLengthWordSize + length, sizeof trailing);
            if (trailing != length) return endAtTornRecord();
            if (length > 0) std::memcpy(buffer.data(), at + kSeqLengthWordSize, length);
            position_ += length + kSeqRecordOverhead;
            available_ -= length + kSeqRecordOverhead;
            stored = length;
            hasLastRead_ = true;
            lastReadLength_ = length;
            return POVFS_OK;
        }
    }

    const std::uint64_t start = currentStart() + position_;
    if (start >= fileSize_) return POVFS_END_OF_FILE;
    if (fileSize_ - start < kSeqRecordOverhead) return endAtTornRecord();
    std::byte word[kSeqLengthWordSize];
    std::int16_t status = consume(word, sizeof word);
    if (status == POVFS_END_OF_FILE) return endAtTornRecord();
    if (status != POVFS_OK) return status;
    std::uint32_t length = 0;
    std::memcpy(&length, word, sizeof length);
    // A length running past the end of the file is refused before anything is copied.
    if (!recordFitsInFile(start, length, fileSize_)) return endAtTornRecord();

    const std::uint32_t count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(length, buffer.size()));
    status = consume(buffer.data(), count);
    // The rest of a record longer than the caller's buffer, then the trailing length.
    if (status == POVFS_OK) status = consume(nullptr, std::uint64_t{length} - count);
    if (status == POVFS_OK) status = consume(word, sizeof word);
    if (status == POVFS_END_OF_FILE) return endAtTornRecord();
    if (status != POVFS_OK) return status;
    std::uint32_t trailing = 0;
    std::memcpy(&trailing, word, sizeof trailing);
    if (trailing != length) return endAtTornRecord();
    stored = count;
    hasLastRead_ = true;
    lastReadLength_ = length;
    return POVFS_OK;
}

// The first read of an open starts at the first record. Later on, read first writes
// back what was rewritten, forgets the buffered blocks and starts over at the first
// record, so the buffers always match the file.
std::int16_t SeqFileBlock::readFirst(std::span<std::byte> buffer, std::uint32_t& stored) noexcept {
    if (std::int16_t status = beginReading(); status != POVFS_OK) return status;
    if (std::int16_t status = writeBackRewritten(); status != POVFS_OK) return status;
    filePos_ = kSeqHeaderLength;
    position_ = 0;
    available_ = 0;
    previousLength_ = 0;
    hasLastRead_ = false;
    tornRecord_ = false;
    return readNext(buffer, stored);
}

}  // namespace qel::filesys
