// A client of its own for the end-to-end tests: opens a session, calls the program named by
// its argument without parameters (bound by the default linkage table, QELLINKTBL), closes
// the session. Exit status: the call's result. Run as a process of its own, so that a test
// has a second client whose gRPC state is not a copy of the test's.
#include <cstdio>

#include "qel40api.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: network_call_once PROGRAM\n");
        return 2;
    }
    SessionBlock* session = nullptr;
    Cmcomp err{};
    int32_t forceNew = 1;
    if (CMINIT(&session, &err, 0, &forceNew) != 0) return 1;
    LinkageEntry record{};
    record.version = 1;
    const int32_t result = CMCALL(session, argv[1], 0, nullptr, nullptr, &record, &err);
    if (result != 0)
        std::fprintf(stderr, "%s: result %d, reason %d\n", argv[1], result, err.reasonCode);
    CMCLOSE(session, &err);
    return result;
}
