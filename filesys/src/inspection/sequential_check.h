// The check of a sequential file: every record's framing from the header to the end.
#pragma once

#include "inspection/file_check.h"

namespace qel::filesys::inspection {

// Fills the report's findings and counts; returns 0, or the open's file status when the
// file cannot be read as a sequential file.
int checkSequentialFile(const char* name, CheckReport& report, const ProgressReporter& progress);

}  // namespace qel::filesys::inspection
