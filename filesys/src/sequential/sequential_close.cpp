// Close and get-attributes of sequential files.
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
    }
    if (file_.isOpen()) {
        if (int err = file_.close(); err != 0) return sequentialStatusFromSystemError(err);
    }
    openFlag_ = kOpenFlagClosed;
    return POVFS_OK;
}

}  // namespace qel::filesys
