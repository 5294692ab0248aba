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

std::int16_t SeqFileBlock::syncIfFull() noexcept {
    if (!fullSync_) return POVFS_OK;
    return sequentialStatusFromSystemError(file_.syncData());
}

// Writes the buffer once it reaches the end of its block (the part of it not yet in
// the file).
std::int16_t SeqFileBlock::flushFull() noexcept {
    if (std::int16_t status =
            writeAt(filePos_ + written_, current() + written_, position_ - written_);
        status != POVFS_OK) {
        return status;
    }
    filePos_ += position_;
    position_ = 0;
    written_ = 0;
    space_ = roomInBlock(filePos_);
    return POVFS_OK;
}

// Writes the filled part of the current buffer at the file position: the only partial
// block of a file. The buffer keeps it, so that later records complete the block.
std::int16_t SeqFileBlock::writeAppended() noexcept {
    if ((dirty_ & kCurrentAppended) && position_ > written_) {
        if (std::int16_t status =
                writeAt(filePos_ + written_, current() + written_, position_ - written_);
            status != POVFS_OK) {
            return status;
        }
        written_ = position_;
    }
    dirty_ &= ~kCurrentAppended;
    return POVFS_OK;
}

std::int16_t SeqFileBlock::persistAppended() noexcept {
    if (std::int16_t status = writeAppended(); status != POVFS_OK) return status;
    return syncIfFull();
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
    if (std::int16_t status = setWriterMark(); status != POVFS_OK) return status;
    if (phase_ == Phase::kReading) {
        if (std::int16_t status = writeBackRewritten(); status != POVFS_OK) return status;
        filePos_ = currentStart();
        available_ = 0;
        previousLength_ = 0;
        hasLastRead_ = false;
    }
    written_ = position_;  // the bytes read before the write position are the file's own
    space_ = roomInBlock(filePos_) - position_;
    if (filePos_ + position_ < fileSize_) wroteInsideFile_ = true;
    phase_ = Phase::kWriting;
    return POVFS_OK;
}

// Appends leading length, bytes and trailing length (and with POVFS_SYNC=FULL puts them
// in the file and syncs). A record that fails half-way (a block flush or the sync fails)
// is taken back whole: the buffer, the file position and the file's end are as before,
// so every record written before stays, and a later write or close leaves no torn
// record behind.
std::int16_t SeqFileBlock::appendRecord(std::span<const std::byte> record) noexcept {
    const auto length = static_cast<std::uint32_t>(record.size());
    std::byte word[kSeqLengthWordSize];
    std::memcpy(word, &length, sizeof word);
    const std::uint64_t total = std::uint64_t{length} + kSeqRecordOverhead;

    const std::uint32_t savedPosition = position_;
    const std::uint32_t savedSpace = space_;
    const std::uint32_t savedWritten = written_;
    const std::uint32_t savedDirty = dirty_;
    const std::uint64_t savedFilePos = filePos_;
    const std::uint64_t savedSize = fileSize_;

    std::int16_t status = POVFS_OK;
    const bool spills = total >= space_;
    if (!spills) {
        std::byte* at = current() + position_;
        std::memcpy(at, word, sizeof word);
        if (length > 0) std::memcpy(at + sizeof word, record.data(), length);
        std::memcpy(at + sizeof word + length, word, sizeof word);
        position_ += static_cast<std::uint32_t>(total);
        space_ -= static_cast<std::uint32_t>(total);
    } else {
        // The record fills the buffer: keep what is needed to take it back. The previous
        // buffer is unused while writing.
        std::memcpy(previous(), current(), savedPosition);
        status = append(word, sizeof word);
        if (status == POVFS_OK) status = append(record.data(), record.size());
        if (status == POVFS_OK) status = append(word, sizeof word);
    }
    dirty_ |= kCurrentAppended;
    if (status == POVFS_OK && fullSync_) status = persistAppended();
    if (status == POVFS_OK) return POVFS_OK;

    if (spills) std::memcpy(current(), previous(), savedPosition);
    position_ = savedPosition;
    space_ = savedSpace;
    written_ = savedWritten;
    dirty_ = savedDirty;
    filePos_ = savedFilePos;
    // A failed write may have put part of its bytes past the old end.
    if (file_.truncate(savedSize) == 0) {
        fileSize_ = savedSize;
    } else {
        staleTail_ = true;
    }
    return status;
}

std::int16_t SeqFileBlock::write(std::span<const std::byte> record) noexcept {
    if (mode_ == POVFS_OPEN_INPUT) return POVFS_IO_ERROR;
    if (std::int16_t status = beginWriting(); status != POVFS_OK) return status;
    if (std::int16_t status = appendRecord(record); status != POVFS_OK) return status;
    lastWrittenLength_ = static_cast<std::uint32_t>(record.size());
    hasLastWritten_ = true;
    return POVFS_OK;
}

std::int16_t SeqFileBlock::replace(std::span<const std::byte> record) noexcept {
    if (mode_ == POVFS_OPEN_INPUT) return POVFS_IO_ERROR;
    // Valid only right after a write of this open.
    if (phase_ != Phase::kWriting || !hasLastWritten_) return POVFS_IO_ERROR;

    const std::uint64_t last = std::uint64_t{lastWrittenLength_} + kSeqRecordOverhead;
    if (position_ > last) {
        // The whole last record is still in the buffer: give its bytes back, and cut
        // the file where some of them are in it already.
        position_ -= static_cast<std::uint32_t>(last);
        space_ += static_cast<std::uint32_t>(last);
        if (written_ > position_) {
            const std::uint64_t start = filePos_ + position_;
            if (int err = file_.truncate(start); err != 0) {
                position_ += static_cast<std::uint32_t>(last);
                space_ -= static_cast<std::uint32_t>(last);
                return sequentialStatusFromSystemError(err);
            }
            fileSize_ = start;
            written_ = position_;
        }
    } else {
        // Part of it is in the file already: cut the file at the record's start.
        const std::uint64_t start = filePos_ - (last - position_);
        if (int err = file_.truncate(start); err != 0) {
            return sequentialStatusFromSystemError(err);
        }
        fileSize_ = start;
        filePos_ = start;
        position_ = 0;
        written_ = 0;
        space_ = roomInBlock(start);
    }
    // The old record is gone now; if the new one cannot be written there is nothing
    // left to replace.
    hasLastWritten_ = false;
    return write(record);
}

}  // namespace qel::filesys
