// _povpSeqFS: the entry point of sequential files. Takes the block from the caller's
// handle variable and dispatches on the whole request word.
//
// Arguments are checked before anything is read through them: a handle that is not a live
// sequential open gives 3, a missing record area or length word gives 2, and a record
// longer than the file's maximum record length is refused with 2 before a byte of it is
// copied, so a wild length cannot make the library read past the caller's area.
#include <memory>
#include <span>

#include <povroqfs.h>

#include "open_registry.h"
#include "platform/export.h"
#include "sequential/seq_file_block.h"

using qel::filesys::FileOrganisation;
using qel::filesys::SeqFileBlock;

namespace {

std::span<const std::byte> recordArgument(const void* data, const std::uint32_t* length) {
    return {static_cast<const std::byte*>(data), *length};
}

bool recordArgumentValid(const void* data, const std::uint32_t* length) {
    return length != nullptr && (data != nullptr || *length == 0);
}

std::int16_t read(SeqFileBlock& block, bool first, void* data, std::uint32_t* length) {
    if (!recordArgumentValid(data, length)) return POVFS_IO_ERROR;
    std::span<std::byte> buffer(static_cast<std::byte*>(data), *length);
    std::uint32_t stored = 0;
    const std::int16_t status =
        first ? block.readFirst(buffer, stored) : block.readNext(buffer, stored);
    if (status == POVFS_OK) *length = stored;
    return status;
}

std::int16_t create(void* data, const char* name) {
    if (data == nullptr || name == nullptr) return POVFS_IO_ERROR;
    return SeqFileBlock::create(*static_cast<const FileAttributes*>(data), name);
}

std::int16_t open(void** handle, const char* name, std::uint8_t mode) {
    if (handle == nullptr) return POVFS_NOT_OPEN;
    if ((mode & POVFS_OPEN_MODE_MASK) == 1) return POVFS_BAD_REQUEST;
    if (name == nullptr) return POVFS_IO_ERROR;
    std::unique_ptr<SeqFileBlock> block;
    const std::int16_t status = SeqFileBlock::open(name, mode, block);
    if (status != POVFS_OK) return status;
    if (!qel::filesys::registerOpen(block.get(), FileOrganisation::kSequential)) {
        block->close();
        return POVFS_OUT_OF_MEMORY;
    }
    *handle = block.release();
    return POVFS_OK;
}

// The file's maximum record length bounds every record handed in.
bool recordFitsFile(const SeqFileBlock& block, std::uint32_t length) {
    FileAttributes attributes{};
    block.getAttributes(attributes);
    return length <= attributes.maxRecordLength;
}

// After a successful close the block is released and the handle variable cleared, so a
// request on the closed handle finds no file (status 3) instead of a freed block. A failed
// close keeps the block, still registered, so that the close can be repeated.
std::int16_t close(void** handle, SeqFileBlock* block) {
    const std::int16_t status = block->close();
    if (status == POVFS_OK) {
        qel::filesys::forgetOpen(block);
        std::unique_ptr<SeqFileBlock> released(block);
        *handle = nullptr;
    }
    return status;
}

}  // namespace

extern "C" QEL_EXPORT std::int16_t _povpSeqFS(std::int16_t request, void** handle, void* data,
                                              std::uint32_t* length, char* nameOrKey,
                                              std::uint8_t option) {
    switch (request) {
        case POVFS_SEQ_CREATE:
            return create(data, nameOrKey);
        case POVFS_SEQ_OPEN:
            return open(handle, nameOrKey, option);
        case POVFS_SEQ_CLOSE:
        case POVFS_SEQ_WRITE:
        case POVFS_SEQ_GET_ATTRIBUTES:
        case POVFS_SEQ_REWRITE:
        case POVFS_SEQ_REPLACE:
        case POVFS_SEQ_READ_FIRST:
        case POVFS_SEQ_READ_NEXT:
            break;
        default:
            return POVFS_BAD_REQUEST;
    }

    if (handle == nullptr || !qel::filesys::isLiveOpen(*handle, FileOrganisation::kSequential))
        return POVFS_NOT_OPEN;
    auto* block = static_cast<SeqFileBlock*>(*handle);
    if (request == POVFS_SEQ_GET_ATTRIBUTES) {
        if (data == nullptr) return POVFS_OUT_OF_MEMORY;  // no attribute area
        block->getAttributes(*static_cast<FileAttributes*>(data));
        return POVFS_OK;
    }
    if (!block->isOpen()) return POVFS_NOT_OPEN;

    switch (request) {
        case POVFS_SEQ_CLOSE:
            return close(handle, block);
        case POVFS_SEQ_READ_FIRST:
        case POVFS_SEQ_READ_NEXT:
            return read(*block, request == POVFS_SEQ_READ_FIRST, data, length);
        default:
            break;
    }
    if (!recordArgumentValid(data, length)) return POVFS_IO_ERROR;
    if (!recordFitsFile(*block, *length)) return POVFS_IO_ERROR;
    const auto record = recordArgument(data, length);
    switch (request) {
        case POVFS_SEQ_WRITE:
            return block->write(record);
        case POVFS_SEQ_REWRITE:
            return block->rewrite(record);
        default:
            return block->replace(record);
    }
}
