// Writing records: append with block flushes, and replace of the record last written.
#include <algorithm>
#include <cstring>

#include "sequential/seq_file_block.h"
#include "sequential/sequential_status.h"

namespace qel::filesys {

std::int16_t SeqFileBlock::writeAt(std::uint64_t offset, const std::byte* data,
                                   std::size_t n) noexcept {
    if (int err = file_.writeAt(offset, std::span(data, n)); err != 0) {
        return sequentialStatusFromSystemError(err);
    }
    fileSize_ = std::max<std::uint64_t>(fileSize_, offset + n);
    return POVFS_OK;
}

// Writes the buffer once it reaches the end of its block.
std::int16_t SeqFileBlock::flushFull() noexcept {
    if (std::int16_t status = writeAt(filePos_, current(), position_); status != POVFS_OK) {
        return status;
    }
    filePos_ += position_;
    position_ = 0;
    space_ = roomInBlock(filePos_);
    return POVFS_OK;
}

// Writes the filled part of the current buffer at the file position: the only partial
// block of a file.
std::int16_t SeqFileBlock::writeAppended() noexcept {
    if ((dirty_ & kCurrentAppended) && position_ > 0) {
        if (std::int16_t status = writeAt(filePos_, current(), position_); status != POVFS_OK) {
            return status;
        }
    }
    dirty_ &= ~kCurrentAppended;
    return POVFS_OK;
}

std::int16_t SeqFileBlock::append(const std::byte* src, std::size_t n) noexcept {
    while (n > 0) {
        const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::size_t>(n, space_));
        std::memcpy(current() + position_, src, take);
        position_ += take;
        space_ -= take;
        src += take;
        n -= take;
        if (space_ == 0) {
            if (std::int16_t status = flushFull(); status != POVFS_OK) return status;
        }
    }
    return POVFS_OK;
}

// Writes continue where the reading stopped: right after the record last read. What was
// rewritten goes back to the file first; the bytes of the current block before the
// read position stay in the buffer, so the block is written whole.
std::int16_t SeqFileBlock::beginWriting() noexcept {
    if (phase_ == Phase::kWriting) return POVFS_OK;
    if (phase_ == Phase::kReading) {
        if (std::int16_t status = writeBackRewritten(); status != POVFS_OK) return status;
        filePos_ = currentStart();
        available_ = 0;
        previousLength_ = 0;
        hasLastRead_ = false;
    }
    space_ = roomInBlock(filePos_) - position_;
    phase_ = Phase::kWriting;
    return POVFS_OK;
}

// Appends leading length, bytes and trailing length. A record that fails half-way (a
// block flush fails) is taken back whole: the buffer, the file position and the file's
// end are as before, so a later write or close cannot leave a torn record behind.
std::int16_t SeqFileBlock::appendRecord(std::span<const std::byte> record) noexcept {
    const auto length = static_cast<std::uint32_t>(record.size());
    std::byte word[kSeqLengthWordSize];
    std::memcpy(word, &length, sizeof word);
    const std::uint64_t total = std::uint64_t{length} + kSeqRecordOverhead;

    if (total < space_) {
        std::byte* at = current() + position_;
        std::memcpy(at, word, sizeof word);
        if (length > 0) std::memcpy(at + sizeof word, record.data(), length);
        std::memcpy(at + sizeof word + length, word, sizeof word);
        position_ += static_cast<std::uint32_t>(total);
        space_ -= static_cast<std::uint32_t>(total);
        return POVFS_OK;
    }

    // The record fills the buffer: keep what is needed to take it back. The previous
    // buffer is unused while writing.
    const std::uint32_t savedPosition = position_;
    const std::uint32_t savedSpace = space_;
    const std::uint64_t savedFilePos = filePos_;
    const std::uint64_t savedSize = fileSize_;
    std::memcpy(previous(), current(), savedPosition);

    std::int16_t status = append(word, sizeof word);
    if (status == POVFS_OK) status = append(record.data(), record.size());
    if (status == POVFS_OK) status = append(word, sizeof word);
    if (status != POVFS_OK) {
        std::memcpy(current(), previous(), savedPosition);
        position_ = savedPosition;
        space_ = savedSpace;
        filePos_ = savedFilePos;
        if (fileSize_ > savedSize && file_.truncate(savedSize) == 0) fileSize_ = savedSize;
    }
    return status;
}

std::int16_t SeqFileBlock::write(std::span<const std::byte> record) noexcept {
    if (mode_ == POVFS_OPEN_INPUT) return POVFS_IO_ERROR;
    if (std::int16_t status = beginWriting(); status != POVFS_OK) return status;
    if (std::int16_t status = appendRecord(record); status != POVFS_OK) return status;
    lastWrittenLength_ = static_cast<std::uint32_t>(record.size());
    hasLastWritten_ = true;
    dirty_ |= kCurrentAppended;
    return POVFS_OK;
}

std::int16_t SeqFileBlock::replace(std::span<const std::byte> record) noexcept {
    if (mode_ == POVFS_OPEN_INPUT) return POVFS_IO_ERROR;
    // Valid only right after a write of this open.
    if (phase_ != Phase::kWriting || !hasLastWritten_) return POVFS_IO_ERROR;

    const std::uint64_t last = std::uint64_t{lastWrittenLength_} + kSeqRecordOverhead;
    if (position_ > last) {
        // The whole last record is still in the buffer: give its bytes back.
        position_ -= static_cast<std::uint32_t>(last);
        space_ += static_cast<std::uint32_t>(last);
    } else {
        // Part of it is in the file already: cut the file at the record's start.
        const std::uint64_t start = filePos_ - (last - position_);
        if (int err = file_.truncate(start); err != 0) {
            return sequentialStatusFromSystemError(err);
        }
        fileSize_ = start;
        filePos_ = start;
        position_ = 0;
        space_ = roomInBlock(start);
    }
    // The old record is gone now; if the new one cannot be written there is nothing
    // left to replace.
    hasLastWritten_ = false;
    return write(record);
}

}  // namespace qel::filesys
