/*
 * Turns the status an open returned into a reason a person can read, with the number kept in
 * parentheses. A status with no reason here becomes a plain "file status N".
 */
#include "file_status_text.h"

#include "povroqfs.h"

namespace qel::povfs {

namespace {

// The function returns nullptr for any status not listed, which makes fileStatusText fall back to
// the number.
const char* reasonOf(int status, bool exists) {
    switch (status) {
        case POVFS_IO_ERROR:
            // The status alone cannot tell a missing file from a failed read, so the caller's
            // `exists` chooses the words.
            return exists ? "an input/output error" : "no such file";
        case POVFS_OUT_OF_MEMORY: return "out of memory";
        case POVFS_ACCESS_DENIED: return "access denied";
        case POVFS_LOCK_VIOLATION: return "locked by another program";
        case POVFS_SHARING_VIOLATION:
            return "in use by a writer (another program has it open for writing)";
        case POVFS_NOT_OUR_FILE: return "not a data file of ours (unknown tag, header or version)";
        case POVFS_PAGE_SIZE_MISMATCH: return "an older-version file with a page size we cannot read";
        case POVFS_OLD_RECORD_TOO_LONG:
            return "an older-version file with records longer than 65536 bytes";
        case POVFS_SEQUENTIAL_FILE: return "a sequential file where an indexed one was expected";
        case POVFS_INDEXED_FILE: return "an indexed file where a sequential one was expected";
        case POVFS_NAME_TOO_LONG: return "the file name is too long";
        case POVFS_FILE_DAMAGED:
            return "damaged beyond what its open can recover (its journal does not agree with it)";
        case POVFS_FILE_EXISTS: return "the file already exists";
        default: return nullptr;
    }
}

}  // namespace

// A known status gives the reason followed by "(status N)". An unknown status gives "file status
// N", so the message still names what failed.
std::string fileStatusText(int status, bool exists) {
    const char* reason = reasonOf(status, exists);
    const std::string code = "status " + std::to_string(status);
    return reason ? std::string(reason) + " (" + code + ")" : "file " + code;
}

}  // namespace qel::povfs
