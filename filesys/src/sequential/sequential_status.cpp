#include "sequential/sequential_status.h"

#include <povroqfs.h>

#include "platform/file.h"

namespace qel::filesys {

std::int16_t sequentialStatusFromSystemError(int systemError) noexcept {
    namespace se = platform::system_error;
    switch (systemError) {
        case se::kNone:
            return POVFS_OK;
        case se::kAccessDenied:
            return POVFS_ACCESS_DENIED;
        case se::kInvalidHandle:
            return POVFS_NOT_OPEN;
        case se::kSharingViolation:
            return POVFS_SHARING_VIOLATION;
        case se::kLockViolation:
            return POVFS_LOCK_VIOLATION;
        case se::kNameTooLong:
            return POVFS_NAME_TOO_LONG;
        default:  // segment already unlocked (158) included
            return POVFS_IO_ERROR;
    }
}

}  // namespace qel::filesys
