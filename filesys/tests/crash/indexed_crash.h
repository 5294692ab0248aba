// Crash tests of indexed files (_povpIsam).
#pragma once

#include "crash_harness.h"

namespace qel::filesys::crash {

// With `olderVersion` the workload runs on a file of the older version (records in record
// pages), made by create and marked with the older version word before its first open.
CrashSuite runIndexedCrashes(const CrashOptions& options, const Scratch& scratch,
                             bool olderVersion = false);

}  // namespace qel::filesys::crash
