// Close and get-attributes of sequential files, and the writer-open mark.
#include <cstring>

#include "sequential/seq_file_block.h"
#include "sequential/sequential_status.h"

namespace qel::filesys {

void SeqFileBlock::getAttributes(FileAttributes& out) const noexcept {
    out.recordCount = 0;
    out.minRecordLength = minRecordLength_;
    out.maxRecordLength = maxRecordLength_;
    out.thirdLength = thirdLength_;
    out.blockSize = blockSize_;
    out.numberOfKeys = numberOfKeys_;
    out.options = options_;
}

std::int16_t SeqFileBlock::writeMarkWord(std::uint32_t value) noexcept {
    std::byte word[sizeof value];
    std::memcpy(word, &value, sizeof word);
    if (std::int16_t status = writeAt(kSeqWriterOpenMarkOffset, word, sizeof word);
        status != POVFS_OK) {
        return status;
    }
    return syncIfFull();
}

// With POVFS_SYNC=FULL the mark is on disk before any record write can tear the tail.
// It counts as set from the attempt on: a write that fails half-way may have left it.
std::int16_t SeqFileBlock::setWriterMark() noexcept {
    if (writerMarkSet_) return POVFS_OK;
    writerMarkSet_ = true;
    return writeMarkWord(kSeqWriterOpenMark);
}

// Called once every record is in the file (and synced with POVFS_SYNC=FULL), so the
// mark never goes before the records it covers. A file written over in its middle may
// hold older bytes after the last record of this open: it keeps its mark, and the next
// writer checks it.
std::int16_t SeqFileBlock::clearWriterMark() noexcept {
    if (!writerMarkSet_) return POVFS_OK;
    const bool endsAtRecordOfThisOpen =
        phase_ == Phase::kWriting && filePos_ + position_ == fileSize_;
    if (wroteInsideFile_ && !endsAtRecordOfThisOpen) return POVFS_OK;
    if (std::int16_t status = writeMarkWord(0); status != POVFS_OK) return status;
    writerMarkSet_ = false;
    return POVFS_OK;
}

// A failure while writing the buffers back (a full disk) leaves the file open and the
// block as it was, so the close can be repeated once the cause is gone. When the system
// close itself fails the descriptor is gone all the same; the block then stays
// allocated without a file, and a repeated close only finishes the job.
std::int16_t SeqFileBlock::close() noexcept {
    if (std::int16_t status = writeBackRewritten(); status != POVFS_OK) return status;
    if (std::int16_t status = writeAppended(); status != POVFS_OK) return status;
    if (staleTail_ && file_.isOpen()) {
        if (int err = file_.truncate(fileSize_); err != 0) {
            return sequentialStatusFromSystemError(err);
        }
        staleTail_ = false;
    }
    if (file_.isOpen()) {
        if (std::int16_t status = syncIfFull(); status != POVFS_OK) return status;
        if (std::int16_t status = clearWriterMark(); status != POVFS_OK) return status;
    }
    if (file_.isOpen()) {
        if (int err = file_.close(); err != 0) return sequentialStatusFromSystemError(err);
    }
    openFlag_ = kOpenFlagClosed;
    return POVFS_OK;
}

}  // namespace qel::filesys
