// The read-only check of a data file (`povfs check`): every structure of an indexed file
// (header, key table, every index, every index entry against its record, every live record
// slot reached once from each index, the free-space lists and free pages, the counts), or
// the framing of every record of a sequential file. Bounded on damaged files: no walk
// without end, no read outside the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspection/file_finding.h"
#include "inspection/file_summary.h"
#include "inspection/work_progress.h"

namespace qel::filesys::inspection {

enum class CheckOutcome {
    kClean,       // nothing found
    kFindings,    // at least one finding
    kUnreadable,  // the file could not be opened or is not ours: see `status`
};

struct CheckReport {
    CheckOutcome outcome = CheckOutcome::kClean;
    int status = 0;  // the open's file status when unreadable
    Organisation organisation = Organisation::kIndexed;
    bool olderVersion = false;
    bool recoveryPending = false;  // checked as it stands: the journal is not applied
    std::uint64_t recordsChecked = 0;
    std::vector<FileFinding> findings;  // in the order found; capped, see `findingsDropped`
    std::uint64_t findingsDropped = 0;  // findings past the cap, counted only
};

// At most this many findings are kept; a badly damaged file gives a count of the rest.
inline constexpr std::size_t kMaxFindingsKept = 1000;

CheckReport checkDataFile(const char* name, const ProgressReporter& progress = {});

}  // namespace qel::filesys::inspection
