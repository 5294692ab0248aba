// The crash test harness: runs the indexed (current and older version) and sequential workloads cut at their file
// changes and prints, for each organisation and cut mode, the cut points tried, the
// mismatches with the acknowledged requests, the records delivered that were never
// written there, and the checks that crashed. Exits 0 only when all are clean.
//
//   filesys_crash_test [--full] [--cuts N] [--stride N] [--seed N]
//                      [--only indexed|older|sequential] [--mode kill|torn|power|full-disk]
//
// By default each mode tries about 50 cut points spread over the workload; --full tries
// every file change.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "indexed_crash.h"
#include "sequential_crash.h"

using namespace qel::filesys::crash;

namespace {

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: filesys_crash_test [--full] [--cuts N] [--stride N] [--seed N]\n"
                 "                          [--only indexed|older|sequential] [--mode "
                 "kill|torn|power|full-disk]\n");
    std::exit(2);
}

unsigned long long number(const char* text) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') usage();
    return n;
}

bool report(const char* organisation, const CrashSuite& suite) {
    if (!suite.selfCheck.empty()) {
        std::printf("%s: HARNESS CHECK FAILED: %s\n", organisation, suite.selfCheck.c_str());
        return false;
    }
    std::printf("%s: the workload without a cut agrees with the model (%llu file changes)\n",
                organisation, static_cast<unsigned long long>(suite.operations));
    bool clean = true;
    for (const Figures& f : suite.figures) {
        f.print();
        clean = clean && f.clean();
    }
    return clean;
}

}  // namespace

int main(int argc, char** argv) {
    CrashOptions options;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (arg == "--full") {
            options.stride = 1;
        } else if (arg == "--cuts") {
            options.cutsPerMode = number(value());
        } else if (arg == "--stride") {
            options.stride = number(value());
        } else if (arg == "--seed") {
            options.seed = std::uint32_t(number(value()));
        } else if (arg == "--only") {
            only = value();
            if (only != "indexed" && only != "older" && only != "sequential") usage();
        } else if (arg == "--mode") {
            const std::string mode = value();
            if (mode == "kill")
                options.modes = {CutMode::kKill};
            else if (mode == "torn")
                options.modes = {CutMode::kTornWrite};
            else if (mode == "power")
                options.modes = {CutMode::kPowerLoss};
            else if (mode == "full-disk")
                options.modes = {CutMode::kDiskFull};
            else
                usage();
        } else {
            usage();
        }
    }

    Scratch scratch;
    bool clean = true;
    std::printf("crash test, seed %u\n", options.seed);
    if (only.empty() || only == "indexed")
        clean = report("indexed", runIndexedCrashes(options, scratch)) && clean;
    if (only.empty() || only == "older")
        clean = report("indexed (older version)", runIndexedCrashes(options, scratch, true)) &&
                clean;
    if (only.empty() || only == "sequential")
        clean = report("sequential", runSequentialCrashes(options, scratch)) && clean;
    std::printf("%s\n", clean ? "crash test: clean" : "crash test: FAILURES");
    return clean ? 0 : 1;
}
