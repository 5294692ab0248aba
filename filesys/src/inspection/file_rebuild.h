// Rebuilding a data file from the records it still holds (`povfs rebuild`). For an indexed
// file every live record is found by walking the file's regions (index pages, record
// slots, free slots and pages, record pages: each says what it is), not through the
// indexes, and written into a new file with the same attributes, whose indexes and free
// lists are therefore made afresh. For a sequential file the whole records are copied in
// order. The source file is never changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspection/file_finding.h"
#include "inspection/file_summary.h"
#include "inspection/work_progress.h"

namespace qel::filesys::inspection {

struct RebuildReport {
    Organisation organisation = Organisation::kIndexed;
    bool olderVersion = false;
    std::uint64_t recordsKept = 0;
    std::uint64_t recordsDropped = 0;  // whole-looking records the new file refused
    std::uint64_t bytesSkipped = 0;    // bytes no region could be read from
    // What was dropped or skipped, and why: torn or unreadable slots, records refused
    // (a duplicate primary key, a length outside the file's limits). Capped like a check.
    std::vector<FileFinding> dropped;
    std::uint64_t droppedNotListed = 0;
    // A journal beside the source: whether its requests could be applied to the copy
    // that was rebuilt (the source and its journal stay as they are).
    bool journalFound = false;
    bool journalApplied = false;
};

// Writes the rebuilt file to `target`, which must not exist. Returns 0, or a file status
// when the source cannot be read at all or the target cannot be written (no target is
// left behind then).
int rebuildDataFile(const char* source, const char* target, RebuildReport& report,
                    const ProgressReporter& progress = {});

}  // namespace qel::filesys::inspection
