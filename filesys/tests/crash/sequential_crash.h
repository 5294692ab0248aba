// Crash tests of sequential files (_povpSeqFS).
#pragma once

#include "crash_harness.h"

namespace qel::filesys::crash {

CrashSuite runSequentialCrashes(const CrashOptions& options, const Scratch& scratch);

}  // namespace qel::filesys::crash
