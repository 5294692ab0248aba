// Formatted trace lines for the remote call path. Formatting is skipped when the trace
// level would drop the line anyway, so that a call at the default level pays nothing
// for its entry, exit and information lines.
#pragma once

#include <cstdint>

namespace qel::api {

// Writes one line of `type` built from a printf format.
void traceLine(uint32_t type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True when entry, exit and information lines reach the trace file (level 2 and above).
bool traceInfoEnabled();

}  // namespace qel::api
