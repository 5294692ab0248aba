// povfs against Berkeley DB's own tools on the same records, in one run:
//   check  `povfs check FILE`             against db_verify of the record and index databases
//   dump   `povfs dump FILE` (escaped),
//          `povfs dump --format=hex FILE` against db_dump of the record database (hex)
//   load   `povfs load NEW < dump`        against db_load of the record and index dumps
// The indexed file holds the records with a primary and an alternate key; Berkeley DB holds
// them in a primary btree with an associated secondary btree (duplicates sorted), as the
// indexed-file benchmark makes them. Each side does the same work: every record and both
// indexes. Every command runs as its own process, output to a file in the scratch folder;
// each is timed `--repeat` times and the median is kept.
//
// Options: --records=N (2,000,000), --repeat=N (3), --povfs=PATH (the built program),
//          --keep (leave the scratch folder).
#include <db.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_records.h"
#include "povroqfs.h"

// posix_spawn passes this environment on to each child, but it does not search PATH, so the first
// element of every command must already be a usable path, as berkeleyTool returns.
extern char** environ;

namespace {

using namespace bench_records;
namespace fs = std::filesystem;

// Every failure becomes a runtime_error; the handler after main prints it with the program's name
// and exits with status 1.
void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

struct Options {
    int records = 2000000;
    int repeat = 3;
    std::string povfs = POVFS_PROGRAM;
    bool keep = false;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The prefix test is rfind at position 0, and substr skips exactly the length of the
        // option name, 10 for "--records=". std::stoi throws on text that is not a number, and
        // main reports that like any other failure.
        if (a.rfind("--records=", 0) == 0) o.records = std::stoi(a.substr(10));
        else if (a.rfind("--repeat=", 0) == 0) o.repeat = std::max(1, std::stoi(a.substr(9)));
        else if (a.rfind("--povfs=", 0) == 0) o.povfs = a.substr(8);
        else if (a == "--keep") o.keep = true;
        else throw std::runtime_error("unknown option " + a);
    }
    // The records count is not bounded. repeat is raised to at least 1, so median never gets an
    // empty vector.
    return o;
}

// A Berkeley DB tool by its Debian name (db5.3_verify) or its plain one (db_verify).
std::string berkeleyTool(const std::string& name) {
    // Without PATH the search falls back to the two usual system directories.
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/bin:/bin";
    // The Debian name is tried in every directory before the plain name is tried in any.
    for (const std::string& candidate : {"db5.3_" + name, "db_" + name}) {
        std::size_t start = 0;
        // Using <= also tries the empty piece after a trailing ':'. An empty piece becomes a bare
        // file name, looked up from the current directory. With "/usr/bin", end is 8, start
        // becomes 9, and the loop stops.
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            const fs::path full = fs::path(list.substr(start, end - start)) / candidate;
            if (::access(full.c_str(), X_OK) == 0) return full.string();
            start = end + 1;
        }
    }
    throw std::runtime_error("db_" + name + " not found (install db5.3-util)");
}

// Runs one command with stdin and stdout redirected; returns its wall-clock seconds.
double timed(const std::vector<std::string>& command, const std::string& in,
             const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty name stands for /dev/null, both for input and output. Output files are truncated on
    // each run, so a repeated dump overwrites the last one.
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY,
                                     0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The clock covers process creation, the whole run and the wait, not just the tool's own work.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    check(::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0,
          "spawn " + command[0]);
    int status = 0;
    check(::waitpid(pid, &status, 0) == pid, "wait");
    const auto stop = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    // status is the raw waitpid value. The message names the program and its last argument, which
    // is the file in every command used here.
    check(WIFEXITED(status) && WEXITSTATUS(status) == 0,
          command[0] + " " + command.back() + " failed (status " + std::to_string(status) + ")");
    return std::chrono::duration<double>(stop - start).count();
}

// ---------------------------------------------------------------------------------------
// The two stores, made once with the same records.

void makeIndexedFile(const std::string& path, const Dataset& d) {
    std::vector<std::uint8_t> raw = indexedFileAttributes();
    // name is a writable copy because _povpIsam takes char*, not const char*.
    std::string name = path;
    std::uint32_t ignored = 0;
    // The file is created from the attribute bytes, then opened separately for input-output before
    // the records are written.
    check(_povpIsam(POVFS_ISAM_CREATE, nullptr, raw.data(), &ignored, name.data(), 0) == 0,
          "create");
    void* handle = nullptr;
    check(_povpIsam(POVFS_ISAM_OPEN, &handle, nullptr, nullptr, name.data(),
                    POVFS_OPEN_INPUT_OUTPUT) == 0,
          "open");
    for (const Record& r : d.records) {
        std::uint32_t length = kRecordLength;
        char key[kKeyLength];
        check(_povpIsam(POVFS_ISAM_WRITE, &handle, const_cast<char*>(r.data()), &length, key,
                        0) == 0,
              "write");
    }
    check(_povpIsam(POVFS_ISAM_CLOSE, &handle, nullptr, nullptr, nullptr, 0) == 0, "close");
}

// The secondary key is the kKeyLength bytes at kAlternateOffset inside the record itself. It
// points into the primary data and is not copied. Zeroing the DBT leaves no flags set, so Berkeley
// DB will not try to free that pointer.
int alternateKey(DB*, const DBT*, const DBT* data, DBT* secondary) {
    std::memset(secondary, 0, sizeof *secondary);
    secondary->data = static_cast<char*>(data->data) + kAlternateOffset;
    secondary->size = kKeyLength;
    return 0;
}

int noSync(int) {
    return 0;
}

void makeBerkeleyDb(const std::string& primaryName, const std::string& secondaryName,
                    const Dataset& d) {
    db_env_set_func_fsync(noSync);  // made once, synced by nobody: the tools read it after
    DB* primary = nullptr;
    DB* secondary = nullptr;
    check(db_create(&primary, nullptr, 0) == 0, "db_create");
    // The primary holds unique keys with no duplicate flag.
    check(primary->open(primary, nullptr, primaryName.c_str(), nullptr, DB_BTREE, DB_CREATE,
                        0644) == 0,
          "open primary");
    check(db_create(&secondary, nullptr, 0) == 0, "db_create");
    // DUPSORT lets many records share one alternate key, kept in sorted order.
    check(secondary->set_flags(secondary, DB_DUPSORT) == 0, "set_flags");
    check(secondary->open(secondary, nullptr, secondaryName.c_str(), nullptr, DB_BTREE,
                          DB_CREATE, 0644) == 0,
          "open secondary");
    // After associate, each put on the primary also writes the matching secondary entry through
    // alternateKey.
    check(primary->associate(primary, nullptr, secondary, alternateKey, 0) == 0, "associate");
    for (const Record& r : d.records) {
        DBT key{}, data{};
        key.data = const_cast<char*>(r.data());
        // The primary key is the first kKeyLength bytes of the record, and the whole record is the
        // data.
        key.size = kKeyLength;
        data.data = const_cast<char*>(r.data());
        data.size = kRecordLength;
        // DB_NOOVERWRITE makes a repeated primary key fail the put, which aborts the run.
        check(primary->put(primary, nullptr, &key, &data, DB_NOOVERWRITE) == 0, "put");
    }
    // The associated secondary is closed before its primary.
    check(secondary->close(secondary, 0) == 0, "close secondary");
    check(primary->close(primary, 0) == 0, "close primary");
}

// ---------------------------------------------------------------------------------------

struct Row {
    std::string phase;
    std::string ours;
    std::string peer;
    double oursSeconds = 0;
    double peerSeconds = 0;
};

// For an even count this takes the upper middle value. For example, {1, 2, 3, 4} gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times `ours` and `peer` alternately, `repeat` times each, after `prepare` (untimed).
template <class Ours, class Peer, class Prepare>
std::pair<double, double> measure(int repeat, Ours&& ours, Peer&& peer, Prepare&& prepare) {
    // The two sides alternate within each round, so a change in machine state during the run falls
    // on both alike. Preparation runs before every single run and is never timed.
    std::vector<double> a, b;
    for (int i = 0; i < repeat; ++i) {
        prepare();
        a.push_back(ours());
        prepare();
        b.push_back(peer());
    }
    return {median(a), median(b)};
}

}  // namespace

// This is a function-try-block, so exceptions from option parsing and tool lookup are caught too.
int main(int argc, char** argv) try {
    const Options o = parse(argc, argv);
    const std::string verify = berkeleyTool("verify");
    const std::string dump = berkeleyTool("dump");
    const std::string load = berkeleyTool("load");

    std::string templ = (fs::temp_directory_path() / "qel-bench-povfs-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place in the string's own buffer. After that, templ holds the
    // real folder name.
    check(::mkdtemp(templ.data()) != nullptr, "mkdtemp");
    const fs::path dir = templ;
    const std::string isam = (dir / "records.dat").string();
    const std::string primary = (dir / "records.bdb").string();
    const std::string secondary = (dir / "alternate.bdb").string();

    std::printf("%d records of %u bytes; scratch folder %s\n", o.records, kRecordLength,
                dir.c_str());
    {
        // The dataset lives only in this block, so its memory is released before any timing
        // starts.
        const Dataset d(o.records);
        makeIndexedFile(isam, d);
        makeBerkeleyDb(primary, secondary, d);
    }
    std::printf("indexed file %ju bytes; Berkeley DB %ju + %ju bytes\n",
                std::uintmax_t(fs::file_size(isam)), std::uintmax_t(fs::file_size(primary)),
                std::uintmax_t(fs::file_size(secondary)));
    std::fflush(stdout);

    const std::string ourDump = (dir / "records.povfs").string();
    const std::string ourHexDump = (dir / "records.povfs-hex").string();
    const std::string peerDump = (dir / "records.bdbdump").string();
    const std::string peerIndexDump = (dir / "alternate.bdbdump").string();
    // The check and dump phases need no preparation. They only read the stores, or overwrite their
    // output files.
    const auto nothing = [] {};
    std::vector<Row> rows;

    auto [c1, c2] = measure(
        o.repeat, [&] { return timed({o.povfs, "check", "--quiet", isam}, "", ""); },
        [&] {
            // The peer's time is the sum of both verifications, which matches povfs checking
            // records and both indexes in one run.
            return timed({verify, primary}, "", "") + timed({verify, secondary}, "", "");
        },
        nothing);
    rows.push_back({"check", "povfs check", "db_verify (2 files)", c1, c2});

    auto [d1, d2] = measure(
        o.repeat, [&] { return timed({o.povfs, "dump", "--quiet", isam}, "", ourDump); },
        [&] { return timed({dump, primary}, "", peerDump); }, nothing);
    rows.push_back({"dump", "povfs dump", "db_dump", d1, d2});

    auto [h1, h2] = measure(
        o.repeat,
        [&] { return timed({o.povfs, "dump", "--quiet", "--format=hex", isam}, "", ourHexDump); },
        [&] { return timed({dump, primary}, "", peerDump); }, nothing);
    rows.push_back({"dump hex", "povfs dump --format=hex", "db_dump", h1, h2});

    // The index dump is made once, untimed, because the load phase needs it as input.
    timed({dump, secondary}, "", peerIndexDump);
    const std::string loadedIsam = (dir / "loaded.dat").string();
    const std::string loadedPrimary = (dir / "loaded.bdb").string();
    const std::string loadedSecondary = (dir / "loaded-alternate.bdb").string();
    auto [l1, l2] = measure(
        o.repeat,
        [&] { return timed({o.povfs, "load", "--quiet", loadedIsam}, ourDump, ""); },
        [&] {
            return timed({load, loadedPrimary}, peerDump, "") +
                   timed({load, loadedSecondary}, peerIndexDump, "");
        },
        [&] {
            for (const std::string& f : {loadedIsam, loadedPrimary, loadedSecondary})
                fs::remove(f);
        });
    rows.push_back({"load", "povfs load", "db_load (2 files)", l1, l2});

    std::printf("\n%-9s %-26s %9s   %-20s %9s   %s\n", "phase", "povfs", "seconds", "peer",
                "seconds", "peer/povfs");
    for (const Row& r : rows)
        std::printf("%-9s %-26s %9.3f   %-20s %9.3f   %.2f\n", r.phase.c_str(), r.ours.c_str(),
                    r.oursSeconds, r.peer.c_str(), r.peerSeconds, r.peerSeconds / r.oursSeconds);
    std::printf("(median of %d runs each; peer/povfs above 1: povfs is faster)\n", o.repeat);
    // After a failure, the handler returns before this line, so the scratch folder is left behind.
    if (!o.keep) fs::remove_all(dir);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_povfs: %s\n", e.what());
    return 1;
}
