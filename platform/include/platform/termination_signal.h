// The signals that ask a server to stop (SIGTERM, SIGINT), taken synchronously: a server
// blocks them before it starts any thread, so that every thread inherits the block and no
// handler runs at an arbitrary point, and one thread waits for them.
#pragma once

namespace qel::platform {

// Blocks SIGTERM and SIGINT in the calling thread (and in the threads it starts after).
void blockTerminationSignals();

// Waits until SIGTERM or SIGINT arrives; returns its name ("SIGTERM" or "SIGINT").
// The signals must be blocked first.
const char* waitForTerminationSignal();

}  // namespace qel::platform
