#include "indexed/isam_status.h"

#include <cstdio>

#include "system_error_status.h"

namespace qel::filesys::indexed {

int statusFromSystemError(int systemError) {
    return filesys::statusFromSystemError(systemError, Organisation::kIndexed);
}

int statusFromIndexResult(int result) {
    switch (result) {
        case 0:
            return POVFS_OK;
        case 1:
        case 2:
            return POVFS_NO_RECORD;
        case 101:
            return POVFS_NO_CURRENT_RECORD;
        case 102:
            std::fputs("internal error in Cobol library: povpixfs\n", stdout);
            std::fflush(stdout);
            return POVFS_IO_ERROR;
        case 103:
        case 105:
            return POVFS_END_OF_FILE;
        case 104:
            return POVFS_DUPLICATE_KEY;
        case 107:
        case -4:
            return POVFS_OUT_OF_MEMORY;
        case -5:
            return POVFS_PAGE_SIZE_MISMATCH;
        case -6:
            return POVFS_OLD_RECORD_TOO_LONG;
        default:
            return POVFS_IO_ERROR;
    }
}

}  // namespace qel::filesys::indexed
