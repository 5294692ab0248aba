// Process-wide session state and the storage of the entry tables a session block
// points to. Tables are allocated here and released by CMCLOSE, so every part that
// fills a slot uses these functions.
#pragma once

#include "qel40api.h"

namespace qel::api {

// The block a CMINIT without forceNew hands out; null when there is none.
SessionBlock*& currentSession();

// The dump switches, set by every CMINIT from QEL_DUMP_DATA and QEL_DUMP_CONV.
bool dumpDataOn();
bool dumpConvOn();

// Zeroed entry tables from the C heap; null when storage runs out.
DriverEntries* allocateDriverEntries() noexcept;
void releaseDriverEntries(DriverEntries* entries) noexcept;
DbEntries* allocateDbEntries() noexcept;
void releaseDbEntries(DbEntries* entries) noexcept;

}  // namespace qel::api
