// The mappings that turn failures into the indexed organisation's status codes
// (POVFS_* in povroqfs.h): system errors (Windows numbers, as the platform file seam
// reports them) and index results.
#pragma once

#include "indexed/index_result.h"
#include "povroqfs.h"

namespace qel::filesys::indexed {

// A failing file call's system error, by the indexed column of the error table.
int statusFromSystemError(int systemError);

// An index operation's result, by name; every result has its status here. kInconsistent
// prints the library's internal-error line on standard output first.
int statusFromIndexResult(IndexResult result);

// Switches that line off (or on again) for the whole process. The data file tool turns it
// off: its standard output is its report (a dump, JSON), and it tells what is damaged in
// its own words.
void printInternalErrorLine(bool on);

}  // namespace qel::filesys::indexed
