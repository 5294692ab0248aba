// The pieces of `rebuildDataFile` that each file organisation supplies, and the report
// helpers they share.
#pragma once

#include <cstdint>
#include <string>

#include "inspection/file_rebuild.h"

namespace qel::filesys::inspection {

// Rebuilds the indexed file `source` (read as it stands) into `target`, which does not
// exist yet. Returns 0 or the status of the open of `source` or of the new file.
int rebuildIndexedFile(const char* source, const char* target, RebuildReport& report,
                       const ProgressReporter& progress);

// The same for a sequential file.
int rebuildSequentialFile(const char* source, const char* target, RebuildReport& report,
                          const ProgressReporter& progress);

// Lists what was dropped, up to the cap of a check; the rest is only counted.
void noteDropped(RebuildReport& report, FindingPlace place, std::uint64_t address,
                 std::string problem);

// How often a walk calls its progress reporter (besides once at its end).
inline constexpr std::uint64_t kProgressEvery = 4096;

}  // namespace qel::filesys::inspection
