// Crash tests of indexed files (_povpIsam).
#pragma once

#include "crash_harness.h"

namespace qel::filesys::crash {

CrashSuite runIndexedCrashes(const CrashOptions& options, const Scratch& scratch);

}  // namespace qel::filesys::crash
