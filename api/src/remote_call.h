// Ending a unit of work on every driver of a session and on its database interface.
#pragma once

#include "qel40api.h"

namespace qel::api {

// Commits every loaded driver in slot order and then the database interface; the first
// failure stops the commit and rolls everything back, keeping that failure in `err`.
void commitAll(SessionBlock& session, Cmcomp* err, void* extra);

// Rolls back every loaded driver and the database interface, whatever each reports; the
// first failure in slot order is copied into `err` unless it already holds one.
void rollbackAll(SessionBlock& session, Cmcomp* err, void* extra);

// True when the caller's record binds the call by itself: it has a communication type
// and, for the types that need them, a location and a server id.
bool bindsAtGenerationTime(const LinkageEntry* linkage);

}  // namespace qel::api
