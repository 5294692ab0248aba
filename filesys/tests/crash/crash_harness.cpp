/*
 * Runs crash-test workloads and their checks in forked children and gathers their outcomes into
 * figures. A workload child arms the fault injector and streams each request's status to the
 * parent as a fixed-size Message, with a finishing Message only if it reaches its end; the parent
 * reads until the pipe closes, then waits for the child to learn how it ended. A check child sends
 * its verdict in four parts, and anything short of that counts as a crash.
 */
#include "crash_harness.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qel::filesys::crash {

namespace fi = platform::fault_injection;

namespace {

// One message of a workload child: a request's status, or the end of the workload.
struct Message {
    // Messages cross the pipe as raw struct bytes; both ends come from the same fork, so they
    // share one layout.
    enum Kind : std::uint8_t { kStatus = 1, kFinished = 2 };
    std::uint8_t kind = 0;
    std::int16_t status = 0;
    bool failureInjected = false;
    std::uint64_t operations = 0;
};

// Resumes after short writes and EINTR; any other failure ends the child at once through _exit,
// which skips exit handlers and stdio flushing.
void writeAll(int descriptor, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(descriptor, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(120);  // the parent is gone
        bytes += n;
        size -= std::size_t(n);
    }
}

// Reads until `size` bytes or end of file; returns the bytes read.
std::size_t readAll(int descriptor, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(descriptor, bytes + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        // A short count tells the caller that the writer closed or died mid-message.
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return got;
}

std::string describeEnding(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    return "ended with wait status " + std::to_string(status);
}

pid_t forkWithPipe(int (&fds)[2]) {
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    // The child keeps only the write end and the parent only the read end, so the parent sees end
    // of file once the child's end closes.
    if (pid == 0) {
        ::close(fds[0]);
    } else {
        ::close(fds[1]);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

const char* cutModeName(CutMode mode) {
    switch (mode) {
        case CutMode::kKill:
            return "kill";
        case CutMode::kTornWrite:
            return "torn write";
        case CutMode::kPowerLoss:
            return "power loss (POVFS_SYNC=FULL)";
        case CutMode::kDiskFull:
            return "disk full (ENOSPC)";
    }
    return "?";
}

fi::Plan planFor(CutMode mode, std::uint64_t at) {
    switch (mode) {
        case CutMode::kKill:
            return {fi::Action::kKill, at, 0};
        case CutMode::kTornWrite:
            return {fi::Action::kCutWrite, at, 0};
        case CutMode::kPowerLoss:
            return {fi::Action::kPowerLoss, at, 0};
        case CutMode::kDiskFull:
            // Only the disk-full plan carries a third value, ENOSPC; the other plans leave it 0.
            return {fi::Action::kFail, at, ENOSPC};
    }
    return {};
}

void Reporter::report(std::int16_t status) {
    Message m;
    m.kind = Message::kStatus;
    m.status = status;
    writeAll(descriptor_, &m, sizeof m);
}

WorkloadRun runWorkload(const fi::Plan& plan, bool syncFull,
                        const std::function<void(Reporter&)>& workload) {
    int fds[2];
    const pid_t pid = forkWithPipe(fds);
    // Set in the child before arming and before the workload opens any file, since the setting is
    // read at open.
    if (pid == 0) {
        if (syncFull) {
            ::setenv("POVFS_SYNC", "FULL", 1);
        } else {
            ::unsetenv("POVFS_SYNC");
        }
        Reporter reporter(fds[1]);
        fi::arm(plan);
        workload(reporter);
        Message done;
        done.kind = Message::kFinished;
        done.operations = fi::operationsSeen();
        done.failureInjected = fi::failureInjected();
        fi::disarm();
        writeAll(fds[1], &done, sizeof done);
        ::_exit(0);
    }
    WorkloadRun run;
    Message m;
    // A child cut mid-workload sends no finishing message, so finished stays false and statuses
    // hold only the requests that returned.
    while (readAll(fds[0], &m, sizeof m) == sizeof m) {
        if (m.kind == Message::kStatus) run.statuses.push_back(m.status);
        if (m.kind == Message::kFinished) {
            run.finished = true;
            run.operations = m.operations;
            run.failureInjected = m.failureInjected;
        }
    }
    ::close(fds[0]);
    const int status = waitFor(pid);
    // Only SIGKILL counts as killed; any other signal shows only in ending.
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.ending = describeEnding(status);
    return run;
}

CheckRun runCheck(const std::function<Verdict()>& check) {
    int fds[2];
    const pid_t pid = forkWithPipe(fds);
    if (pid == 0) {
        ::unsetenv("POVFS_SYNC");
        // The check runs with POVFS_SYNC unset; its verdict goes out as a matched byte, the
        // wrong-read count, the problem's length and then its text.
        const Verdict v = check();
        const std::uint8_t matched = v.matched ? 1 : 0;
        const std::uint32_t length = std::uint32_t(v.problem.size());
        writeAll(fds[1], &matched, sizeof matched);
        writeAll(fds[1], &v.wrongReads, sizeof v.wrongReads);
        writeAll(fds[1], &length, sizeof length);
        writeAll(fds[1], v.problem.data(), v.problem.size());
        ::_exit(0);
    }
    CheckRun run;
    std::uint8_t matched = 0;
    std::uint32_t length = 0;
    // Each part must arrive whole; a check that dies part-way leaves complete false.
    bool complete = readAll(fds[0], &matched, sizeof matched) == sizeof matched &&
                    readAll(fds[0], &run.verdict.wrongReads, sizeof run.verdict.wrongReads) ==
                        sizeof run.verdict.wrongReads &&
                    readAll(fds[0], &length, sizeof length) == sizeof length;
    if (complete) {
        run.verdict.problem.resize(length);
        complete = readAll(fds[0], run.verdict.problem.data(), length) == length;
    }
    ::close(fds[0]);
    const int status = waitFor(pid);
    run.ending = describeEnding(status);
    // A run is crashed when its verdict was cut short or the child did not exit with 0, and a
    // crashed run is never matched, whatever its verdict said.
    run.crashed = !complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    run.verdict.matched = complete && matched != 0 && !run.crashed;
    return run;
}

void Figures::addFailure(std::uint64_t cutPoint, const std::string& text) {
    // Keeps the text of the first eight failures only; no count changes here.
    if (examples.size() < 8) examples.push_back("cut at " + std::to_string(cutPoint) + ": " + text);
}

void Figures::print() const {
    std::printf(
        "%-45s operations %6llu, stride %4llu: cut points %5llu, mismatches %5llu, "
        "wrong reads %5llu, crashes %4llu\n",
        name.c_str(), static_cast<unsigned long long>(operations),
        static_cast<unsigned long long>(stride), static_cast<unsigned long long>(cutPoints),
        static_cast<unsigned long long>(mismatches), static_cast<unsigned long long>(wrongReads),
        static_cast<unsigned long long>(crashes));
    for (const std::string& e : examples) std::printf("    %s\n", e.c_str());
    std::fflush(stdout);
}

Scratch::Scratch() {
    // mkdtemp fills in the X's in place, so it needs the string's writable buffer; a failure ends
    // the harness with status 2.
    std::string templ = (std::filesystem::temp_directory_path() / "povfs-crash-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    dir_ = templ;
}

Scratch::~Scratch() {
    std::error_code ec;
    // Errors are ignored through error_code, so the destructor does not throw.
    std::filesystem::remove_all(dir_, ec);
}

void Scratch::empty() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

std::uint64_t strideFor(const CrashOptions& options, std::uint64_t operations) {
    if (options.stride != 0) return options.stride;
    const std::uint64_t cuts = options.cutsPerMode == 0 ? 1 : options.cutsPerMode;
    // Rounds up so that there are at most cutsPerMode points: 1000 changes at 50 cuts give stride
    // 20, 1001 give 21, and 30 give stride 1; a cutsPerMode of 0 counts as 1.
    return operations <= cuts ? 1 : (operations + cuts - 1) / cuts;
}

std::vector<std::uint64_t> cutPoints(std::uint64_t operations, std::uint64_t stride,
                                     std::uint32_t seed) {
    std::vector<std::uint64_t> points;
    if (stride == 0) stride = 1;
    // The first point is 1 + seed % stride: 100 changes, stride 20 and seed 7 give 8, 28, 48, 68
    // and 88; zero changes give no points.
    for (std::uint64_t n = 1 + seed % stride; n <= operations; n += stride) points.push_back(n);
    return points;
}

}  // namespace qel::filesys::crash
