// _povpIsam: the entry point of indexed files. Dispatches on the request's low byte;
// the read requests also see bit 0x400 of the whole word.
//
// Arguments are checked before anything is read through them: a handle that is not a live
// indexed open gives 3, and a record area, key area or length word that the request reads
// or writes but the caller left null gives 2 (11 for get-attributes, whose area is then
// too small). A read with the length word 0 only positions and needs no record area.
#include <cstdint>
#include <memory>
#include <new>

#include "indexed/indexed_open.h"
#include "indexed/indexed_requests.h"
#include "indexed/journaled_requests.h"
#include "open_registry.h"
#include "platform/export.h"
#include "povroqfs.h"

using qel::filesys::FileOrganisation;
using qel::filesys::indexed::IsamFileBlock;
namespace ix = qel::filesys::indexed;

namespace {

bool isRead(int code) {
    return (code >= POVFS_ISAM_READ_EQUAL && code <= POVFS_ISAM_READ_LESS) ||
           (code >= POVFS_ISAM_READ_FIRST && code <= POVFS_ISAM_POSITION_EXACT);
}

// The status for arguments of a record request that are missing, or 0. Only what the
// request reads or writes must be there.
int checkRecordArguments(int code, const void* data, const std::uint32_t* length, const void* key,
                         std::uint8_t option) {
    switch (code) {
        case POVFS_ISAM_CLOSE:
        case POVFS_ISAM_DELETE:
            return POVFS_OK;
        case POVFS_ISAM_GET_ATTRIBUTES:
            return data == nullptr || length == nullptr ? POVFS_OUT_OF_MEMORY : POVFS_OK;
        case POVFS_ISAM_WRITE:
        case POVFS_ISAM_REWRITE:
            return data == nullptr || length == nullptr || key == nullptr ? POVFS_IO_ERROR
                                                                          : POVFS_OK;
        default:
            break;
    }
    if (!isRead(code)) return POVFS_OK;  // refused as an unknown request
    if (length == nullptr || key == nullptr) return POVFS_IO_ERROR;
    // Position exact takes the primary key of an alternate key's entry from the record area.
    const bool recordRead = *length != 0 || (code == POVFS_ISAM_POSITION_EXACT && option != 0);
    return recordRead && data == nullptr ? POVFS_IO_ERROR : POVFS_OK;
}

int open(void** handle, const char* name, std::uint8_t option) {
    *handle = nullptr;
    if (name == nullptr) return POVFS_IO_ERROR;
    std::unique_ptr<IsamFileBlock> block;
    const int st = ix::openIndexedFile(name, option, block);
    if (st != POVFS_OK) return st;
    if (!qel::filesys::registerOpen(block.get(), FileOrganisation::kIndexed)) {
        ix::closeIndexedFile(*block);
        return POVFS_OUT_OF_MEMORY;
    }
    *handle = block.release();
    return POVFS_OK;
}

int dispatch(int request, void** handle, void* data, std::uint32_t* lengthRef, char* nameOrKey,
             std::uint8_t option) {
    const int code = request & 0xFF;
    if (code == POVFS_ISAM_CREATE) {
        if (data == nullptr || nameOrKey == nullptr) return POVFS_IO_ERROR;
        return ix::createIndexedFile(*static_cast<const FileAttributes*>(data), nameOrKey, option);
    }
    if (handle == nullptr) return POVFS_NOT_OPEN;
    if (code == POVFS_ISAM_OPEN) return open(handle, nameOrKey, option);
    // The block leaves the registry only when it is freed (its destructor), so a close
    // that keeps the block can be repeated.
    if (!qel::filesys::isLiveOpen(*handle, FileOrganisation::kIndexed)) return POVFS_NOT_OPEN;
    IsamFileBlock& b = *static_cast<IsamFileBlock*>(*handle);
    // An open whose last change failed half way serves nothing but close (and attributes).
    if (b.failed && code != POVFS_ISAM_CLOSE && code != POVFS_ISAM_GET_ATTRIBUTES)
        return POVFS_IO_ERROR;
    if (int st = checkRecordArguments(code, data, lengthRef, nameOrKey, option)) return st;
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
            if (closed != POVFS_OK && b.file.file.isOpen()) return closed;
            std::unique_ptr<IsamFileBlock> owned(&b);
            *handle = nullptr;
            return closed;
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
