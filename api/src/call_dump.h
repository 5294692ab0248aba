// The dump of call and conversion parameters to "qeldump.out", and the linkage lines of
// a call in the trace.
#pragma once

#include <cstdint>

#include "qel40api.h"

namespace qel::api {

enum DumpKind : int32_t { DUMP_CALL_BEFORE = 0, DUMP_CONV_BEFORE = 1, DUMP_AFTER = 2 };

inline constexpr const char* kDumpFileName = "qeldump.out";

// Appends one dump block for `count` parameters. `name` is the program name for
// DUMP_CALL_BEFORE and the conversion table name for the conversion kinds. Nothing is
// written when both switches are off or the file cannot be opened.
void dumpCallData(const char* name, int32_t count, void** data, ParmDescriptionByte** descriptions,
                  const LinkageEntry* linkage, const char* title, int32_t kind);

// Writes the ten linkage lines of a call to the trace as information lines.
void traceLinkage(const LinkageEntry* linkage);

}  // namespace qel::api
