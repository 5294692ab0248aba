// The machinery of the crash tests, common to both file organisations: a workload runs in
// a forked child with the fault injector armed and reports each request's status through
// a pipe as it returns; the check of the file left behind runs in a second child, so
// that a check that crashes is counted instead of ending the harness.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fault_injection.h"

namespace qel::filesys::crash {

using Bytes = std::vector<std::uint8_t>;

// How a workload is cut.
enum class CutMode {
    kKill,       // the process is killed before the Nth file change
    kTornWrite,  // the Nth file change, if a write, puts half its bytes first
    kPowerLoss,  // every change not on stable storage is lost (run with POVFS_SYNC=FULL)
    kDiskFull,   // the Nth file change fails with ENOSPC; the workload stops and closes
};
const char* cutModeName(CutMode mode);

// Sends the status of each request to the parent as it returns.
class Reporter {
  public:
    explicit Reporter(int descriptor) : descriptor_(descriptor) {}
    void report(std::int16_t status);

  private:
    int descriptor_;
};

// What the parent learnt from a workload child.
struct WorkloadRun {
    std::vector<std::int16_t> statuses;  // of the requests that returned, in order
    std::uint64_t operations = 0;        // file changes counted (a run that finished)
    bool finished = false;               // the workload ran to its end
    bool failureInjected = false;        // a kFail action fired
    bool killed = false;                 // the child ended by SIGKILL
    std::string ending;                  // how the child ended, in words
};

// Forks a child that arms the injector with `plan` (and sets POVFS_SYNC=FULL when
// `syncFull`), runs `workload` and exits.
WorkloadRun runWorkload(const platform::fault_injection::Plan& plan, bool syncFull,
                        const std::function<void(Reporter&)>& workload);

// The outcome of checking a file against what was acknowledged.
struct Verdict {
    bool matched = false;
    std::uint32_t wrongReads = 0;  // records delivered that the model does not hold there
    std::string problem;           // the first difference, when not matched
};

struct CheckRun {
    Verdict verdict;
    bool crashed = false;  // the checking child did not report (signal, sanitizer)
    std::string ending;
};

// Forks a child that runs `check` (unarmed) and sends its verdict back.
CheckRun runCheck(const std::function<Verdict()>& check);

// Figures of one organisation and cut mode.
struct Figures {
    std::string name;
    std::uint64_t operations = 0;  // file changes in the whole workload
    std::uint64_t stride = 1;
    std::uint64_t cutPoints = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t wrongReads = 0;
    std::uint64_t crashes = 0;
    std::vector<std::string> examples;  // the first few failures, in words

    void addFailure(std::uint64_t cutPoint, const std::string& text);
    bool clean() const { return mismatches == 0 && crashes == 0; }
    void print() const;
};

// A scratch folder, emptied before each run.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    void empty() const;
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
};

// The outcome of one organisation: the checks of the harness itself on the workload
// without a cut, then the figures of each cut mode.
struct CrashSuite {
    std::uint64_t operations = 0;  // file changes of the whole workload
    std::string selfCheck;         // empty when the run without a cut agreed with the model
    std::vector<Figures> figures;
};

// What a run of the harness covers.
struct CrashOptions {
    std::uint32_t seed = 1;
    std::uint64_t stride = 0;  // 0: chosen so that a mode has about `cutsPerMode` points
    std::uint64_t cutsPerMode = 50;
    std::vector<CutMode> modes{CutMode::kKill, CutMode::kTornWrite, CutMode::kPowerLoss,
                               CutMode::kDiskFull};
};

// The injector's plan for a cut of `mode` at file change `at`.
platform::fault_injection::Plan planFor(CutMode mode, std::uint64_t at);

// The stride that `options` asks for over a workload of `operations` file changes.
std::uint64_t strideFor(const CrashOptions& options, std::uint64_t operations);

// The cut points 1..operations with the given stride; the first one moves with the seed
// so that runs with different seeds cover different points.
std::vector<std::uint64_t> cutPoints(std::uint64_t operations, std::uint64_t stride,
                                     std::uint32_t seed);

}  // namespace qel::filesys::crash
