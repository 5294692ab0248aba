// Create and open of sequential files.
#include <cstring>
#include <new>

#include "sequential/seq_file_block.h"
#include "sequential/sequential_status.h"
#include "sequential/sequential_tail.h"
#include "sync_setting.h"

namespace qel::filesys {

namespace {

SeqFileHeader headerFor(const FileAttributes& attributes) {
    SeqFileHeader header{};
    header.headerLength = kSeqHeaderLength;
    std::memcpy(header.tag, kTagFamily, sizeof kTagFamily);
    header.tag[3] = kSeqTagLetter;
    header.byteOrder = kSeqByteOrderWord;
    header.one = 1;
    header.blockSize = kSeqBlockSize;
    header.numberOfKeys = attributes.numberOfKeys;
    header.minRecordLength = attributes.minRecordLength;
    header.maxRecordLength = attributes.maxRecordLength;
    header.thirdLength = attributes.thirdLength;
    header.options = attributes.options;  // sign-extended
    return header;
}

}  // namespace

std::int16_t SeqFileBlock::create(const FileAttributes& attributes, const char* name) noexcept {
    platform::File file;
    if (int err = platform::File::create(name, file); err != 0) {
        return sequentialStatusFromSystemError(err);
    }
    const SeqFileHeader header = headerFor(attributes);
    if (int err = file.writeAt(0, std::as_bytes(std::span(&header, 1))); err != 0) {
        return sequentialStatusFromSystemError(err);
    }
    if (durableWritesRequested()) {
        if (int err = file.syncData(); err != 0) return sequentialStatusFromSystemError(err);
        if (int err = platform::File::syncDirectoryOf(name); err != 0) {
            return sequentialStatusFromSystemError(err);
        }
    }
    return sequentialStatusFromSystemError(file.close());
}

// A writer that was killed (or lost its power, or failed to close) left its mark set
// and possibly a torn tail: the tail is cut before this open writes anything, so that
// the records it writes are reachable by the readers that follow. A file whose mark is
// clear was closed cleanly and ends at its last whole record: it is not scanned.
std::int16_t SeqFileBlock::findEndForWriting(bool markFoundSet) noexcept {
    std::uint64_t end = fileSize_;
    writerMarkSet_ = markFoundSet;
    if (markFoundSet) {
        if (std::int16_t status = findEndOfWholeRecords(file_, fileSize_, end);
            status != POVFS_OK) {
            return status;
        }
        if (end < fileSize_) {
            if (int err = file_.truncate(end); err != 0)
                return sequentialStatusFromSystemError(err);
            fileSize_ = end;
            if (std::int16_t status = syncIfFull(); status != POVFS_OK) return status;
        }
    }
    // Extend writes after the last whole record (never inside a header cut short).
    if (mode_ == POVFS_OPEN_EXTEND) filePos_ = end;
    return POVFS_OK;
}

std::int16_t SeqFileBlock::open(const char* name, std::uint8_t mode,
                                std::unique_ptr<SeqFileBlock>& out) noexcept {
    const std::uint8_t openMode = mode & POVFS_OPEN_MODE_MASK;
    if (openMode == 1) return POVFS_BAD_REQUEST;

    platform::File file;
    const auto access = openMode == POVFS_OPEN_INPUT ? platform::FileAccess::kReadShared
                                                     : platform::FileAccess::kReadWriteExclusive;
    if (int err = platform::File::open(name, access, file); err != 0) {
        return sequentialStatusFromSystemError(err);
    }

    // Only the tag is examined (and by writers the mark). A header shorter than the part
    // the open examines cannot be read: it is refused like an unreadable one rather than
    // judged on missing bytes.
    std::array<std::byte, kSeqHeaderLength> header{};
    std::size_t got = 0;
    if (int err = file.readAt(0, header, got); err != 0 || got < kSeqHeaderBytesRead) {
        return POVFS_ACCESS_DENIED;
    }
    const auto* tag = reinterpret_cast<const char*>(header.data() + kTagOffset);
    if (std::memcmp(tag, kTagFamily, sizeof kTagFamily) != 0) return POVFS_NOT_OUR_FILE;
    if (tag[3] == kIndexedTagLetter) return POVFS_INDEXED_FILE;
    if (tag[3] != kSeqTagLetter) return POVFS_NOT_OUR_FILE;

    std::uint64_t size = 0;
    if (int err = file.size(size); err != 0) return sequentialStatusFromSystemError(err);

    std::unique_ptr<SeqFileBlock> block;
    try {
        block = std::make_unique<SeqFileBlock>();
    } catch (const std::bad_alloc&) {
        return POVFS_OUT_OF_MEMORY;
    }

    SeqFileHeader fields{};
    std::memcpy(&fields, header.data(), got);
    block->minRecordLength_ = fields.minRecordLength;
    block->maxRecordLength_ = fields.maxRecordLength;
    block->thirdLength_ = fields.thirdLength;
    block->numberOfKeys_ = fields.numberOfKeys;
    block->options_ = static_cast<std::int16_t>(fields.options);
    block->blockSize_ = kSeqBlockSize;
    block->mode_ = openMode;
    block->file_ = std::move(file);
    block->fileSize_ = size;
    block->fullSync_ = durableWritesRequested();
    // Input and input-output start at the first record, extend after the last one.
    block->filePos_ = kSeqHeaderLength;
    if (openMode != POVFS_OPEN_INPUT) {
        // A header cut short (a create that died) counts as marked: its end is not known.
        const bool markFoundSet = got < header.size() || fields.writerOpenMark != 0;
        if (std::int16_t status = block->findEndForWriting(markFoundSet); status != POVFS_OK) {
            return status;
        }
    }
    block->openFlag_ = kOpenFlagOpen;
    out = std::move(block);
    return POVFS_OK;
}

}  // namespace qel::filesys
