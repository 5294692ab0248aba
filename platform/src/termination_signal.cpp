/*
 * Lets a thread take SIGTERM and SIGINT synchronously: they are blocked first, and a waiting call
 * then returns the name of whichever arrives. Threads inherit the mask of the thread that creates
 * them, so blocking must happen before other threads start.
 */
#include "platform/termination_signal.h"

#include <signal.h>

namespace qel::platform {

namespace {

sigset_t terminationSet() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGTERM);
    ::sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void blockTerminationSignals() {
    const sigset_t set = terminationSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

const char* waitForTerminationSignal() {
    const sigset_t set = terminationSet();
    int signal = 0;
    // sigwait is retried until it reports a signal.
    while (::sigwait(&set, &signal) != 0) {
    }
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace qel::platform
