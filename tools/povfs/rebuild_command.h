// `povfs rebuild`: a new file from the records FILE still holds, to FILE.rebuilt, to a
// file named by --output, or in place. In place the new file is written to a hidden
// temporary beside FILE, the original is copied to FILE.before-rebuild (and synced), a
// journal beside FILE is moved to FILE.before-rebuild-journal (left beside the new file,
// its next open would apply it to a file it does not belong to), and the new file takes
// FILE's mode and owner and replaces it by rename.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "inspection/file_rebuild.h"

namespace qel::povfs {

struct RebuildRequest {
    std::string file;
    std::optional<std::string> output;
    bool inPlace = false;
};

inline constexpr const char* kRebuiltSuffix = ".rebuilt";
inline constexpr const char* kSavedSuffix = ".before-rebuild";
inline constexpr const char* kSavedJournalSuffix = ".before-rebuild-journal";
inline constexpr const char* kJournalSuffix = "-journal";

// Runs the rebuild, writes its report to `out` and messages to `err`; `walkDone` is
// called when the walk over the file has ended, before anything is written. Returns the
// exit status: 0, 1 when records were dropped or bytes skipped, 2 when nothing was
// rebuilt (or the original could not be replaced).
int runRebuild(const RebuildRequest& request, std::FILE* out, std::FILE* err,
               const filesys::inspection::ProgressReporter& progress,
               const std::function<void()>& walkDone);

}  // namespace qel::povfs
