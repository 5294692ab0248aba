// What an operation of the index internals (the tree, its cursor and its page cache) came to.
// The request layer turns a result into a file status with statusFromIndexResult
// (isam_status.h), the one place that maps them.
#pragma once

namespace qel::filesys::indexed {

enum class IndexResult {
    kOk,
    kNoMatchExact,  // find exact: no entry with that key and data item
    kNoMatch,       // no entry satisfies the search condition
    kNoPosition,    // next, previous, current or delete without a position
    kInconsistent,  // the index is damaged: an internal error
    kEndOfIndex,    // past the last entry, or the index is empty
    kDuplicate,     // the key exists in an index without duplicates
    kNoPrevious,    // before the first entry
    kIoError,       // a page could not be read, written or allocated
    kOutOfMemory,   // no buffer for a cached page
    // The page size and record length checks of files written by the older version; kept for
    // opening those files.
    kPageSizeMismatch,
    kRecordTooLong,
};

// True for every result but kOk, for `if (IndexResult rc = step(); failed(rc)) return rc;`.
constexpr bool failed(IndexResult result) {
    return result != IndexResult::kOk;
}

}  // namespace qel::filesys::indexed
