// Crash tests of sequential files: a seeded workload of extend opens, writes of varying
// lengths and closes, cut at file changes. A reader of the file left behind must get a
// prefix of the records written: all those a close made safe (every acknowledged one
// with POVFS_SYNC=FULL), at most those acknowledged and the one in flight; then an
// extend open and a write must add one record right after that prefix.
#include "sequential_crash.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "povroqfs.h"

namespace qel::filesys::crash {

namespace fi = platform::fault_injection;

namespace {

// Total records across the workload. The last batch is cut short once this many writes have been
// emitted.
constexpr int kWrites = 300;
// Maximum record length given at create, and the size of the read buffer. Workload records reach
// at most 9000 bytes.
constexpr std::uint32_t kLongest = 32000;

struct Step {
    enum class Kind { kOpenExtend, kWrite, kClose };
    Kind kind = Kind::kOpenExtend;
    // Used only by kWrite steps; open and close steps leave it empty.
    Bytes record;  // write
};

struct Workload {
    std::vector<Step> steps;
};

// Batches of writes between an extend open and a close; most records are short, some
// span several 4096-byte blocks.
Workload makeWorkload(std::uint32_t seed) {
    // Seeded from the options, so one seed always yields the same steps and records.
    std::mt19937 rng(seed);
    auto pick = [&](std::uint32_t n) { return std::uint32_t(rng() % n); };
    Workload w;
    int written = 0;
    while (written < kWrites) {
        w.steps.push_back({Step::Kind::kOpenExtend, {}});
        // 1 to 25 writes between each extend open and its close.
        const int batch = 1 + int(pick(25));
        for (int i = 0; i < batch && written < kWrites; ++i, ++written) {
            // One record in ten is 1 to 9000 bytes, for example 1 + 8999 = 9000, which spans three
            // 4096-byte blocks; the rest are 1 to 300 bytes.
            const std::uint32_t length = pick(10) == 0 ? 1 + pick(9000) : 1 + pick(300);
            Bytes record(length);
            // Random contents make it unlikely that a record read from the wrong place compares
            // equal.
            for (auto& b : record) b = std::uint8_t(rng());
            w.steps.push_back({Step::Kind::kWrite, std::move(record)});
        }
        // Every batch ends with a close, so the uncut workload leaves the file closed.
        w.steps.push_back({Step::Kind::kClose, {}});
    }
    return w;
}

// Records in write order; a reader after a cut must get a prefix of this list.
std::vector<Bytes> recordsOf(const Workload& w) {
    std::vector<Bytes> out;
    for (const Step& s : w.steps)
        if (s.kind == Step::Kind::kWrite) out.push_back(s.record);
    return out;
}

// The handle is passed by address, so the entry point can set it on open and clear it on close;
// isOpen looks only at this pointer.
class SeqFile {
  public:
    explicit SeqFile(std::string path) : path_(std::move(path)) {}
    ~SeqFile() {
        // Closes a file that an early return left open, as checkFile does after its input open.
        if (handle_ != nullptr) close();
    }
    std::int16_t create() {
        FileAttributes a{};
        a.minRecordLength = 1;
        a.maxRecordLength = kLongest;
        a.numberOfKeys = 1;
        std::uint32_t ignored = 0;
        // The C entry point takes a non-const char*; create needs no handle and ignores the length
        // output.
        return _povpSeqFS(POVFS_SEQ_CREATE, nullptr, &a, &ignored, const_cast<char*>(path_.c_str()),
                          0);
    }
    std::int16_t open(std::uint8_t mode) {
        return _povpSeqFS(POVFS_SEQ_OPEN, &handle_, nullptr, nullptr,
                          const_cast<char*>(path_.c_str()), mode);
    }
    bool isOpen() const { return handle_ != nullptr; }
    void closeAfterFailure() {
        // A second close is tried only if the first failed and the handle is still set.
        if (isOpen() && close() != 0 && isOpen()) close();
    }
    std::int16_t close() {
        return _povpSeqFS(POVFS_SEQ_CLOSE, &handle_, nullptr, nullptr, nullptr, 0);
    }
    std::int16_t write(const Bytes& record) {
        // The entry point takes a non-const buffer, so a copy is passed instead of the workload's
        // record.
        Bytes copy = record;
        std::uint32_t length = std::uint32_t(copy.size());
        return _povpSeqFS(POVFS_SEQ_WRITE, &handle_, copy.data(), &length, nullptr, 0);
    }
    std::int16_t readNext(Bytes& record) {
        record.assign(kLongest, 0);
        std::uint32_t length = kLongest;
        const std::int16_t status =
            _povpSeqFS(POVFS_SEQ_READ_NEXT, &handle_, record.data(), &length, nullptr, 0);
        // On success the buffer is trimmed to the returned length, capped at kLongest; on any
        // other status it is emptied.
        record.resize(status == POVFS_OK ? std::min(length, kLongest) : 0);
        return status;
    }

  private:
    std::string path_;
    void* handle_ = nullptr;
};

// With `stopAtFailure`, the workload ends after the request during which an injected
// failure fired, closing the file (twice if the first close fails, as a program would).
void runSteps(const std::string& path, const Workload& w, Reporter& reporter, bool stopAtFailure) {
    SeqFile file(path);
    for (const Step& s : w.steps) {
        switch (s.kind) {
            case Step::Kind::kOpenExtend:
                // Statuses are reported in step order, so status i belongs to w.steps[i];
                // runSequentialCrashes relies on this.
                reporter.report(file.open(POVFS_OPEN_EXTEND));
                break;
            case Step::Kind::kWrite:
                reporter.report(file.write(s.record));
                break;
            case Step::Kind::kClose:
                reporter.report(file.close());
                break;
        }
        // Checked after the report, so the status of the request that met the failure is the last
        // one recorded.
        if (stopAtFailure && fi::failureInjected()) {
            file.closeAfterFailure();
            return;
        }
    }
}

// Whether the workload's `steps` requests all returned 0.
bool allOk(const std::vector<std::int16_t>& statuses, std::size_t steps) {
    // A run that reported fewer statuses than steps fails even if each of them was OK.
    return statuses.size() == steps && std::all_of(statuses.begin(), statuses.end(),
                                                   [](std::int16_t s) { return s == POVFS_OK; });
}

// Reads the whole file: the records, and the status that ended the reading.
std::int16_t readAll(SeqFile& file, std::size_t limit, std::vector<Bytes>& records) {
    records.clear();
    Bytes record;
    std::int16_t status = file.readNext(record);
    // Reads at most limit + 1 records. A file holding too many, or a chain that loops, then stops
    // with status OK instead of end-of-file.
    while (status == POVFS_OK && records.size() <= limit) {
        records.push_back(record);
        status = file.readNext(record);
    }
    return status;
}

// Whether `got` is a prefix of `written`; counts the records that are not.
std::string comparePrefix(const std::vector<Bytes>& got, const std::vector<Bytes>& written,
                          std::uint32_t& wrongReads) {
    std::string problem;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Every record beyond the written list, or different from the one at its index, counts as
        // wrong; only the first is described.
        if (i < written.size() && got[i] == written[i]) continue;
        ++wrongReads;
        if (problem.empty())
            problem = "record " + std::to_string(i) + " (" + std::to_string(got[i].size()) +
                      " bytes) is not the one written there";
    }
    return problem;
}

// Checks that the file holds between `atLeast` and `atMost` of the written records, then
// that it takes one more.
Verdict checkFile(const std::string& path, const std::vector<Bytes>& written, std::size_t atLeast,
                  std::size_t atMost) {
    Verdict v;
    const std::string counts =
        " (expected " + std::to_string(atLeast) + " to " + std::to_string(atMost) + " records)";
    SeqFile file(path);
    if (const std::int16_t status = file.open(POVFS_OPEN_INPUT); status != POVFS_OK) {
        v.problem = "input open after the cut returned " + std::to_string(status);
        return v;
    }
    std::vector<Bytes> got;
    // One more than written, so an extra record shows up as a prefix mismatch.
    std::int16_t end = readAll(file, written.size() + 1, got);
    v.problem = comparePrefix(got, written, v.wrongReads);
    if (!v.problem.empty()) {
        v.problem += counts;
        return v;
    }
    if (got.size() < atLeast || got.size() > atMost) {
        v.problem = "the reader got " + std::to_string(got.size()) + " records" + counts;
        return v;
    }
    // A reader that stopped on a read error or on the limit, with the right records, still fails
    // here.
    if (end != POVFS_END_OF_FILE) {
        v.problem = "reading stopped after " + std::to_string(got.size()) +
                    " records with status " + std::to_string(end) + counts;
        return v;
    }
    // Closed before the extend open, which uses the same handle.
    file.close();

    // A fixed record appended after the cut; it must come back right after the prefix that was
    // read.
    const Bytes extra(777, 0x5A);
    std::int16_t status = file.open(POVFS_OPEN_EXTEND);
    if (status == POVFS_OK) status = file.write(extra);
    if (status == POVFS_OK) status = file.close();
    if (status != POVFS_OK) {
        v.problem = "extend open, write and close after the cut returned " + std::to_string(status);
        return v;
    }
    std::vector<Bytes> expected = got;
    expected.push_back(extra);
    if (const std::int16_t reopened = file.open(POVFS_OPEN_INPUT); reopened != POVFS_OK) {
        v.problem = "input open after the extra write returned " + std::to_string(reopened);
        return v;
    }
    // readAll clears got, so the earlier read doesn't carry over.
    end = readAll(file, expected.size() + 1, got);
    std::uint32_t wrong = 0;
    v.problem = comparePrefix(got, expected, wrong);
    v.wrongReads += wrong;
    // A matching prefix alone isn't enough here: the count must be exactly one more and the
    // reading must end at end-of-file.
    if (v.problem.empty() && (got.size() != expected.size() || end != POVFS_END_OF_FILE))
        v.problem = "after one more write the reader got " + std::to_string(got.size()) +
                    " records, ending with status " + std::to_string(end) + ", expected " +
                    std::to_string(expected.size());
    else if (!v.problem.empty())
        v.problem = "after one more write: " + v.problem;
    v.matched = v.problem.empty();
    return v;
}

}  // namespace

CrashSuite runSequentialCrashes(const CrashOptions& options, const Scratch& scratch) {
    CrashSuite suite;
    const Workload w = makeWorkload(options.seed);
    const std::vector<Bytes> written = recordsOf(w);
    const std::string path = scratch.path("sequential.dat");
    // Each run starts from an empty scratch area and a newly created file; a failed create ends
    // the process with status 2, since nothing can be tested.
    auto prepare = [&] {
        scratch.empty();
        SeqFile file(path);
        if (const std::int16_t status = file.create(); status != POVFS_OK) {
            std::fprintf(stderr, "sequential create returned %d\n", status);
            std::exit(2);
        }
    };

    prepare();
    // A counting run with no cut and without full sync gives the number of file changes that cut
    // points are taken from.
    const WorkloadRun whole = runWorkload({fi::Action::kCount, 0, 0}, false,
                                          [&](Reporter& r) { runSteps(path, w, r, false); });
    suite.operations = whole.operations;
    if (!whole.finished || !allOk(whole.statuses, w.steps.size())) {
        suite.selfCheck = "the workload without a cut did not run cleanly: " + whole.ending;
        return suite;
    }
    // The check must notice one record more than the file may hold (it stops before
    // changing the file).
    const CheckRun fewer =
        runCheck([&] { return checkFile(path, written, written.size() - 1, written.size() - 1); });
    const CheckRun full =
        runCheck([&] { return checkFile(path, written, written.size(), written.size()); });
    if (full.crashed || !full.verdict.matched) {
        suite.selfCheck = "without a cut the file does not hold the records written: " +
                          (full.crashed ? full.ending : full.verdict.problem);
        return suite;
    }
    if (fewer.crashed || fewer.verdict.matched) {
        suite.selfCheck = "the check does not notice a record too many";
        return suite;
    }

    for (CutMode mode : options.modes) {
        Figures f;
        f.name = std::string("sequential, ") + cutModeName(mode);
        // Only power-loss cuts run with full sync.
        const bool syncFull = mode == CutMode::kPowerLoss;
        // With POVFS_SYNC=FULL the workload makes more file changes (its syncs): they are
        // counted in a run of their own, which must give the same file.
        std::uint64_t operations = whole.operations;
        if (syncFull) {
            prepare();
            const WorkloadRun counted =
                runWorkload({fi::Action::kCount, 0, 0}, true,
                            [&](Reporter& r) { runSteps(path, w, r, false); });
            // The synced run must also finish cleanly and leave every record; otherwise it counts
            // as a mismatch, and the cut runs still go ahead.
            std::string problem = counted.finished && allOk(counted.statuses, w.steps.size())
                                      ? std::string()
                                      : "the workload did not run cleanly: " + counted.ending;
            if (problem.empty()) {
                const CheckRun c = runCheck(
                    [&] { return checkFile(path, written, written.size(), written.size()); });
                if (c.crashed || !c.verdict.matched)
                    problem = c.crashed ? "the check crashed: " + c.ending : c.verdict.problem;
            }
            if (!problem.empty()) {
                ++f.mismatches;
                f.examples.push_back("without a cut: " + problem);
            }
            // If the synced run did not finish, the count from the unsynced run is kept.
            if (counted.finished) operations = counted.operations;
        }
        const std::uint64_t stride = strideFor(options, operations);
        f.operations = operations;
        f.stride = stride;
        // Cut points come from the count, the stride and the seed; each one replays the workload
        // on a fresh file.
        for (std::uint64_t at : cutPoints(operations, stride, options.seed)) {
            prepare();
            ++f.cutPoints;
            const bool stopAtFailure = mode == CutMode::kDiskFull;
            const WorkloadRun run = runWorkload(planFor(mode, at), syncFull, [&](Reporter& r) {
                runSteps(path, w, r, stopAtFailure);
            });
            // The requests acknowledged; on a full disk the workload stops after the
            // request that failed (which may have written its record or not) and closes.
            std::vector<std::int16_t> statuses = run.statuses;
            bool failedWrite = false;
            if (stopAtFailure) {
                // A full-disk run must have finished, had its failure injected and reported at
                // least one status.
                if (!run.finished || !run.failureInjected || statuses.empty()) {
                    ++f.crashes;
                    f.addFailure(at, "the workload did not stop at the failure: " + run.ending);
                    continue;
                }
                // A failed last request is not acknowledged; failedWrite records whether it was a
                // write, whose record may or may not be in the file.
                if (statuses.back() != POVFS_OK) {
                    failedWrite = w.steps[statuses.size() - 1].kind == Step::Kind::kWrite;
                    statuses.pop_back();
                }
            } else if (!run.killed) {
                ++f.crashes;
                f.addFailure(at, "the workload was not cut: " + run.ending);
                continue;
            }
            const std::size_t acknowledged = statuses.size();
            // Any failed request before the cut is a mismatch, and no file check is made.
            if (const auto bad = std::find_if(statuses.begin(), statuses.end(),
                                              [](std::int16_t s) { return s != POVFS_OK; });
                bad != statuses.end()) {
                ++f.mismatches;
                f.addFailure(at, "before the cut, request " +
                                     std::to_string(bad - statuses.begin()) + " returned " +
                                     std::to_string(*bad));
                continue;
            }
            // Writes acknowledged, and those a close had put in the file.
            std::size_t writes = 0, closed = 0;
            // Example: open, write, write, close, open, write acknowledged gives writes 3 and
            // closed 2.
            for (std::size_t i = 0; i < acknowledged; ++i) {
                if (w.steps[i].kind == Step::Kind::kWrite) ++writes;
                if (w.steps[i].kind == Step::Kind::kClose) closed = writes;
            }
            // In cut modes the next unacknowledged step being a write means its record may have
            // reached the file. In that example atMost becomes 4.
            const bool writeInFlight = stopAtFailure
                                           ? failedWrite
                                           : acknowledged < w.steps.size() &&
                                                 w.steps[acknowledged].kind == Step::Kind::kWrite;
            // Full sync, or the close after a full-disk failure, makes every acknowledged write
            // durable; otherwise only writes up to the last close are.
            const std::size_t atLeast = syncFull || stopAtFailure ? writes : closed;
            const std::size_t atMost = writes + (writeInFlight ? 1 : 0);
            const CheckRun check =
                runCheck([&] { return checkFile(path, written, atLeast, atMost); });
            if (check.crashed) {
                ++f.crashes;
                f.addFailure(at, "the check crashed (" + check.ending + ") after " +
                                     std::to_string(writes) + " acknowledged writes");
                continue;
            }
            // Wrong reads are added up over all cut points, whether or not the verdict matched.
            f.wrongReads += check.verdict.wrongReads;
            if (!check.verdict.matched) {
                ++f.mismatches;
                f.addFailure(at, check.verdict.problem);
            }
        }
        suite.figures.push_back(f);
    }
    return suite;
}

}  // namespace qel::filesys::crash
