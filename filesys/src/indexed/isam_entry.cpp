// _povpIsam: the entry point of indexed files. Dispatches on the request's low byte;
// the read requests also see bit 0x400 of the whole word.
#include <cstdint>
#include <memory>
#include <new>

#include "indexed/indexed_open.h"
#include "indexed/indexed_requests.h"
#include "indexed/journaled_requests.h"
#include "platform/export.h"
#include "povroqfs.h"

using qel::filesys::indexed::IsamFileBlock;
namespace ix = qel::filesys::indexed;

namespace {

int dispatch(int request, void** handle, void* data, std::uint32_t* lengthRef, char* nameOrKey,
             std::uint8_t option) {
    const int code = request & 0xFF;
    if (code == POVFS_ISAM_CREATE) {
        if (data == nullptr || nameOrKey == nullptr) return POVFS_IO_ERROR;
        return ix::createIndexedFile(*static_cast<const FileAttributes*>(data), nameOrKey, option);
    }
    if (handle == nullptr) return POVFS_NOT_OPEN;
    if (code == POVFS_ISAM_OPEN) {
        *handle = nullptr;
        if (nameOrKey == nullptr) return POVFS_IO_ERROR;
        std::unique_ptr<IsamFileBlock> block;
        const int st = ix::openIndexedFile(nameOrKey, option, block);
        if (st == POVFS_OK) *handle = block.release();
        return st;
    }
    if (*handle == nullptr) return POVFS_NOT_OPEN;
    IsamFileBlock& b = *static_cast<IsamFileBlock*>(*handle);
    // An open whose last change failed half way serves nothing but close (and attributes).
    if (b.failed && code != POVFS_ISAM_CLOSE && code != POVFS_ISAM_GET_ATTRIBUTES)
        return POVFS_IO_ERROR;
    auto* record = static_cast<std::uint8_t*>(data);
    auto* key = reinterpret_cast<std::uint8_t*>(nameOrKey);
    // The length is worked on in a local and written back after the request.
    std::uint32_t length = lengthRef ? *lengthRef : 0;
    int st = POVFS_BAD_REQUEST;
    switch (code) {
        case POVFS_ISAM_CLOSE: {
            // A close that fails keeps the open, so that it can be tried again (after space
            // was freed, say); the file is sound either way once the close succeeds.
            const int closed = ix::closeIndexedFile(b);
            if (closed != POVFS_OK) return closed;
            std::unique_ptr<IsamFileBlock> owned(&b);
            *handle = nullptr;
            return POVFS_OK;
        }
        case POVFS_ISAM_DELETE:
            return ix::journaledDelete(b);
        case POVFS_ISAM_WRITE:
            return ix::journaledWrite(b, record, length, key, option);
        case POVFS_ISAM_GET_ATTRIBUTES:
            return ix::getAttributes(b, record, length, key);
        case POVFS_ISAM_REWRITE:
            return ix::journaledRewrite(b, record, length, key, option);
        case POVFS_ISAM_READ_EQUAL:
        case POVFS_ISAM_READ_GREATER:
        case POVFS_ISAM_READ_GREATER_EQUAL:
        case POVFS_ISAM_READ_LESS_EQUAL:
        case POVFS_ISAM_READ_LESS:
            st = ix::readWithCondition(b, request, record, length, key, option);
            break;
        case POVFS_ISAM_READ_FIRST:
        case POVFS_ISAM_READ_LAST:
        case POVFS_ISAM_READ_NEXT:
        case POVFS_ISAM_READ_CURRENT:
        case POVFS_ISAM_READ_PREVIOUS:
            st = ix::readInKeyOrder(b, request, record, length, key, option);
            break;
        case POVFS_ISAM_POSITION_EXACT:
            st = ix::positionExact(b, record, length, key, option);
            break;
        default:
            return POVFS_BAD_REQUEST;
    }
    if (lengthRef) *lengthRef = length;
    return st;
}

}  // namespace

extern "C" QEL_EXPORT int16_t _povpIsam(int16_t request, void** handle, void* data,
                                        uint32_t* length, char* nameOrKey, uint8_t option) {
    // No exception leaves the library.
    try {
        return static_cast<int16_t>(dispatch(request, handle, data, length, nameOrKey, option));
    } catch (const std::bad_alloc&) {
        return POVFS_OUT_OF_MEMORY;
    } catch (...) {
        return POVFS_IO_ERROR;
    }
}
