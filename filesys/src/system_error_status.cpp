/*
 * Translates the platform's system error codes into request statuses; two codes get a status that
 * depends on the file organisation, and any code not listed becomes the I/O error status.
 */
#include "system_error_status.h"

#include <povroqfs.h>

#include "platform/file.h"

namespace qel::filesys {

std::int16_t statusFromSystemError(int systemError, Organisation organisation) noexcept {
    namespace se = platform::system_error;
    const bool indexed = organisation == Organisation::kIndexed;
    switch (systemError) {
        case se::kNone:
            return POVFS_OK;
        case se::kNotLocked:  // unlocking a segment that is not locked counts as done
            return indexed ? POVFS_OK : POVFS_IO_ERROR;
        case se::kAccessDenied:
            return POVFS_ACCESS_DENIED;
        case se::kInvalidHandle:
            return POVFS_NOT_OPEN;
        case se::kSharingViolation:
            return POVFS_SHARING_VIOLATION;
        case se::kLockViolation:
            return POVFS_LOCK_VIOLATION;
        case se::kNameTooLong:
            // A name that is too long has its own status only for sequential files; indexed files
            // report it as an I/O error.
            return indexed ? POVFS_IO_ERROR : POVFS_NAME_TOO_LONG;
        default:
            return POVFS_IO_ERROR;
    }
}

}  // namespace qel::filesys
