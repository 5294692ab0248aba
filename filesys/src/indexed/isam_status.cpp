/*
 * Turns system errors and index results into the indexed organisation's status codes. The switch
 * for the internal-error line is one process-wide atomic read and written with relaxed ordering,
 * so flipping it needs no lock and orders nothing else.
 */
#include "indexed/isam_status.h"

#include <atomic>
#include <cstdio>

#include "system_error_status.h"

namespace qel::filesys::indexed {

namespace {
std::atomic<bool> internalErrorLine{true};
}  // namespace

void printInternalErrorLine(bool on) {
    internalErrorLine.store(on, std::memory_order_relaxed);
}

int statusFromSystemError(int systemError) {
    return filesys::statusFromSystemError(systemError, Organisation::kIndexed);
}

int statusFromIndexResult(IndexResult result) {
    switch (result) {
        case IndexResult::kOk:
            return POVFS_OK;
        case IndexResult::kNoMatchExact:
        // An exact and a plain failed match both give no record.
        case IndexResult::kNoMatch:
            return POVFS_NO_RECORD;
        case IndexResult::kNoPosition:
            return POVFS_NO_CURRENT_RECORD;
        case IndexResult::kInconsistent:
            // The line is flushed at once, before the status goes back to the caller.
            if (internalErrorLine.load(std::memory_order_relaxed)) {
                std::fputs("internal error in Cobol library: povpixfs\n", stdout);
                std::fflush(stdout);
            }
            return POVFS_IO_ERROR;
        case IndexResult::kEndOfIndex:
        // Running off either end of key order reads as end of file to the caller.
        case IndexResult::kNoPrevious:
            return POVFS_END_OF_FILE;
        case IndexResult::kDuplicate:
            return POVFS_DUPLICATE_KEY;
        case IndexResult::kIoError:
            return POVFS_IO_ERROR;
        case IndexResult::kOutOfMemory:
            return POVFS_OUT_OF_MEMORY;
        case IndexResult::kPageSizeMismatch:
            return POVFS_PAGE_SIZE_MISMATCH;
        case IndexResult::kRecordTooLong:
            return POVFS_OLD_RECORD_TOO_LONG;
    }
    return POVFS_IO_ERROR;  // not a result: only a value cast from outside the enum
}

}  // namespace qel::filesys::indexed
