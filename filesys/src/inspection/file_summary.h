// What `povfs info` tells about a data file, read through the library's own open.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "inspection/work_progress.h"

namespace qel::filesys::inspection {

enum class Organisation { kSequential, kIndexed };

struct KeySummary {
    std::uint32_t position = 0;  // 1-based offset in the record
    std::uint32_t length = 0;
    bool duplicates = false;
    bool numeric = false;  // unsigned 32-bit key type, else bytes
};

struct IndexSummary {
    std::uint32_t root = 0;      // address of the root page, 0 for an index never written
    std::uint32_t depth = 0;     // levels, 1 for a root that is a leaf
    std::uint64_t pages = 0;     // pages in the tree
    std::uint64_t entries = 0;   // entries in its leaves
    std::uint32_t pageSize = 0;
};

struct FreeClassSummary {
    std::uint64_t slots = 0;  // free slots on the class list
    std::uint64_t bytes = 0;  // their whole size
};

struct FileSummary {
    Organisation organisation = Organisation::kIndexed;
    bool olderVersion = false;    // indexed: records in record pages
    std::uint32_t version = 0;    // indexed: the version word
    std::uint64_t fileSize = 0;
    std::uint64_t recordCount = 0;  // indexed: the header's count; sequential: whole records
    std::uint32_t minRecordLength = 0;
    std::uint32_t maxRecordLength = 0;
    std::uint32_t thirdLength = 0;
    std::uint32_t options = 0;
    std::uint32_t headerLength = 0;
    std::uint32_t pageSize = 0;  // indexed: index page size (and record page size when older)
    std::vector<KeySummary> keys;  // indexed, key 0 first
    std::vector<IndexSummary> indexes;  // indexed, one per key
    std::uint32_t freeClassCount = 0;  // indexed current: classes in use (5 or 1)
    std::array<FreeClassSummary, 6> freeClasses{};  // class k at index k - 1
    std::uint64_t freePages = 0;        // index pages on the free page list
    std::uint64_t recordPages = 0;      // older: record pages in the chain
    std::uint64_t freeRecordPages = 0;  // older: record pages on their free list
    bool recoveryPending = false;  // indexed: a journal waits beside the file
    bool writerOpenMark = false;   // sequential: a writer did not close the file
    std::uint64_t tornTailBytes = 0;  // sequential: bytes after the last whole record
};

// Fills `out` for the file `name`. Returns 0 or a file status (POVFS_*) when the file
// cannot be opened or is not a data file of ours. Read-only; a journal left beside an
// indexed file is reported, not applied.
int summariseDataFile(const char* name, FileSummary& out, const ProgressReporter& progress = {});

}  // namespace qel::filesys::inspection
