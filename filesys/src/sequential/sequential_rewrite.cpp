// Rewrite of the record last read, in the buffers or straight to the file.
#include <cstring>

#include "sequential/seq_file_block.h"
#include "sequential/sequential_status.h"

namespace qel::filesys {

// With POVFS_SYNC=FULL the rewritten bytes are written back and synced at once.
std::int16_t SeqFileBlock::rewrite(std::span<const std::byte> record) noexcept {
    if (mode_ == POVFS_OPEN_INPUT) return POVFS_IO_ERROR;
    // Only the record just read can be rewritten, and only with its own length: any other
    // length would overwrite the neighbouring records' length words.
    if (phase_ != Phase::kReading || !hasLastRead_ || record.size() != lastReadLength_) {
        return POVFS_IO_ERROR;
    }

    const std::uint64_t len = record.size();
    if (len == 0) return POVFS_OK;  // nothing to overwrite
    std::int16_t status = rewriteInBuffers(record);
    if (status == POVFS_OK && fullSync_) status = writeBackRewritten();
    if (status == POVFS_OK) status = syncIfFull();
    return status;
}

// The record's bytes are overwritten where they are buffered: in the current buffer
// (its end always is), in the previous buffer when it straddles the two, and straight
// in the file when it starts before the previous buffer. The buffered copies are marked
// for writing back; what goes straight to the file is written at once, and the buffered
// parts are updated too so that the buffers keep matching the file.
std::int16_t SeqFileBlock::rewriteInBuffers(std::span<const std::byte> record) noexcept {
    const std::uint64_t len = record.size();
    const std::uint64_t curStart = currentStart();
    const std::uint64_t prevStart = curStart - previousLength_;
    // The record's data end just before its trailing length, which ends at the read
    // position.
    const std::uint64_t recEnd = curStart + position_ - kSeqLengthWordSize;
    const std::uint64_t recStart = recEnd - len;
    const std::byte* src = record.data();

    if (recStart >= curStart) {
        std::memcpy(current() + (recStart - curStart), src, len);
        dirty_ |= kCurrentRewritten;
        return POVFS_OK;
    }
    if (recStart < prevStart) {
        if (std::int16_t status = writeAt(recStart, src, len); status != POVFS_OK) return status;
    }
    // Parts of the record held in the two buffers.
    const std::uint64_t inCurrent = recEnd > curStart ? recEnd - curStart : 0;
    if (inCurrent > 0) std::memcpy(current(), src + (len - inCurrent), inCurrent);
    const std::uint64_t prevFrom = recStart > prevStart ? recStart : prevStart;
    const std::uint64_t prevTo = recEnd < curStart ? recEnd : curStart;
    if (prevTo > prevFrom) {
        std::memcpy(previous() + (prevFrom - prevStart), src + (prevFrom - recStart),
                    prevTo - prevFrom);
    }
    if (recStart >= prevStart) {
        dirty_ |= kPreviousRewritten | (inCurrent > 0 ? kCurrentRewritten : 0);
    }
    return POVFS_OK;
}

// Puts rewritten buffer contents back in place: the current buffer's data, then the
// previous buffer's.
std::int16_t SeqFileBlock::writeBackRewritten() noexcept {
    const std::uint64_t curStart = currentStart();
    if (dirty_ & kCurrentRewritten) {
        std::int16_t status = writeAt(curStart, current(), position_ + available_);
        if (status != POVFS_OK) return status;
        dirty_ &= ~kCurrentRewritten;
    }
    if (dirty_ & kPreviousRewritten) {
        std::int16_t status = writeAt(curStart - previousLength_, previous(), previousLength_);
        if (status != POVFS_OK) return status;
        dirty_ &= ~kPreviousRewritten;
    }
    return POVFS_OK;
}

}  // namespace qel::filesys
