// Indexed files against Berkeley DB and SQLite, in one run, at each record count asked for
// (200,000 and 2,000,000 unless told otherwise):
//   Write: the records, 100 bytes each, a random 8-byte primary key and one alternate key
//   Read:  as many random reads by primary key
//   Scan:  every record in alternate-key order
// Peers:
//   IsamOlder      the indexed file in the older version's format (records in record pages)
//   BerkeleyDb     a primary and a secondary btree, no environment, nothing synced
//   Sqlite         a table and an index, no journal, nothing synced, one transaction in all
//   BerkeleyDbTxn  the same btrees in a transactional environment (DB_TXN_NOSYNC), one
//                  transaction per write
//   SqliteWal      WAL journal, synchronous=NORMAL, one transaction per write
// The last two keep their files sound across a killed process after every write, as the
// indexed file does by default: they are the peers it must keep up with. Each peer keeps
// its own default cache. At the end the run prints each phase's time and the ratios to the
// indexed file.
//
// Options of this program (besides Google Benchmark's own):
//   --records=N[,N...]   record counts to run (also QEL_BENCH_RECORDS), e.g. --records=200000
//   --sync-full          adds the indexed file's write phase with POVFS_SYNC=FULL
#include <benchmark/benchmark.h>
#include <db.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench_records.h"
#include "povroqfs.h"

namespace {

using namespace bench_records;

// One record count at a time is kept in memory: the runs go size by size.
const Dataset& dataset(int count) {
    static std::pair<int, std::unique_ptr<Dataset>> current;
    if (current.first != count) {
        current.second.reset();
        current = {count, std::make_unique<Dataset>(count)};
    }
    return *current.second;
}

std::filesystem::path& folder() {
    static std::filesystem::path dir = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "qel-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
        return std::filesystem::path(templ);
    }();
    return dir;
}

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// ---------------------------------------------------------------------------------------
// The indexed file

struct IsamPeer {
    static constexpr const char* kName = "Isam";
    std::string path = (folder() / "records.dat").string();
    void* handle = nullptr;

    void create() {
        std::vector<std::uint8_t> raw = indexedFileAttributes();
        std::uint32_t ignored = 0;
        check(_povpIsam(POVFS_ISAM_CREATE, nullptr, raw.data(), &ignored, path.data(), 0) == 0,
              "create");
    }
    void open(bool writing) {
        check(_povpIsam(POVFS_ISAM_OPEN, &handle, nullptr, nullptr, path.data(),
                        writing ? POVFS_OPEN_INPUT_OUTPUT : POVFS_OPEN_INPUT) == 0,
              "open");
    }
    void close() {
        check(_povpIsam(POVFS_ISAM_CLOSE, &handle, nullptr, nullptr, nullptr, 0) == 0, "close");
    }
    void write(const Record& r) {
        std::uint32_t length = kRecordLength;
        char key[kKeyLength];
        check(
            _povpIsam(POVFS_ISAM_WRITE, &handle, const_cast<char*>(r.data()), &length, key, 0) == 0,
            "write");
    }
    void read(const Record& r, Record& out) {
        std::uint32_t length = kRecordLength;
        char key[kKeyLength];
        std::memcpy(key, r.data(), kKeyLength);
        check(_povpIsam(POVFS_ISAM_READ_EQUAL, &handle, out.data(), &length, key, 0) == 0 &&
                  length == kRecordLength,
              "read");
    }
    template <class F>
    void scan(F&& visit) {
        Record out;
        char key[kKeyLength];
        std::uint32_t length = kRecordLength;
        int st = _povpIsam(POVFS_ISAM_READ_FIRST, &handle, out.data(), &length, key, 1);
        while (st == 0) {
            visit(out);
            length = kRecordLength;
            st = _povpIsam(POVFS_ISAM_READ_NEXT, &handle, out.data(), &length, key, 1);
        }
        check(st == POVFS_END_OF_FILE, "scan");
    }
};

// The same file with every change on stable storage when the request returns. The setting
// is read at open, so it is set just around the open.
struct IsamSyncFullPeer : IsamPeer {
    static constexpr const char* kName = "IsamSyncFull";
    IsamSyncFullPeer() { path = (folder() / "records-full.dat").string(); }
    void open(bool writing) {
        check(::setenv("POVFS_SYNC", "FULL", 1) == 0, "setenv");
        IsamPeer::open(writing);
        ::unsetenv("POVFS_SYNC");
    }
};

// The same file in the older version's format (records in chained record pages): created as
// usual, then marked with the older version word before its first open, which lays out its
// indexes and record pages by the older rules.
struct IsamOlderPeer : IsamPeer {
    static constexpr const char* kName = "IsamOlder";
    IsamOlderPeer() { path = (folder() / "records-older.dat").string(); }
    void create() {
        IsamPeer::create();
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        check(f != nullptr, "open to mark the older version");
        const std::uint32_t olderVersion = 0x00199605;
        const bool written =
            std::fseek(f, 4, SEEK_SET) == 0 && std::fwrite(&olderVersion, 4, 1, f) == 1;
        check(std::fclose(f) == 0 && written, "mark the older version");
    }
};

// ---------------------------------------------------------------------------------------
// Berkeley DB: a primary btree of records and a secondary btree on the alternate key

int noSync(int) {
    return 0;
}

int alternateKey(DB*, const DBT*, const DBT* data, DBT* secondary) {
    std::memset(secondary, 0, sizeof *secondary);
    secondary->data = static_cast<char*>(data->data) + kAlternateOffset;
    secondary->size = kKeyLength;
    return 0;
}

enum class BerkeleyDbMode { Plain, Transactional };

class BerkeleyDbBase {
  public:
    explicit BerkeleyDbBase(BerkeleyDbMode mode)
        : mode_(mode), home_(folder() / (mode == BerkeleyDbMode::Plain ? "bdb" : "bdb-txn")) {
        // The plain databases never sync; the transactional ones sync as they are set to.
        // The hook is process-wide, so each peer sets it as it starts.
        db_env_set_func_fsync(mode == BerkeleyDbMode::Plain ? noSync : nullptr);
    }
    void create() {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
    }
    void open(bool writing) {
        std::uint32_t flags = writing ? DB_CREATE : DB_RDONLY;
        std::string primaryName = (home_ / "records.bdb").string();
        std::string secondaryName = (home_ / "alternate.bdb").string();
        if (mode_ == BerkeleyDbMode::Transactional) {
            check(db_env_create(&env_, 0) == 0, "db_env_create");
            check(env_->set_flags(env_, DB_TXN_NOSYNC, 1) == 0, "set_flags");
            check(env_->open(env_, home_.c_str(),
                             DB_CREATE | DB_INIT_TXN | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_LOCK,
                             0) == 0,
                  "open environment");
            flags |= DB_AUTO_COMMIT;
            primaryName = "records.bdb";  // inside the environment's home
            secondaryName = "alternate.bdb";
        }
        check(db_create(&primary_, env_, 0) == 0, "db_create");
        check(primary_->open(primary_, nullptr, primaryName.c_str(), nullptr, DB_BTREE, flags,
                             0644) == 0,
              "open primary");
        check(db_create(&secondary_, env_, 0) == 0, "db_create");
        check(secondary_->set_flags(secondary_, DB_DUPSORT) == 0, "set_flags");
        check(secondary_->open(secondary_, nullptr, secondaryName.c_str(), nullptr, DB_BTREE, flags,
                               0644) == 0,
              "open secondary");
        check(primary_->associate(primary_, nullptr, secondary_, alternateKey,
                                  env_ != nullptr ? DB_AUTO_COMMIT : 0) == 0,
              "associate");
    }
    void close() {
        check(secondary_->close(secondary_, 0) == 0, "close secondary");
        check(primary_->close(primary_, 0) == 0, "close primary");
        if (env_ != nullptr) check(env_->close(env_, 0) == 0, "close environment");
        env_ = nullptr;
    }
    void write(const Record& r) {
        DBT key{}, data{};
        key.data = const_cast<char*>(r.data());
        key.size = kKeyLength;
        data.data = const_cast<char*>(r.data());
        data.size = kRecordLength;
        DB_TXN* txn = nullptr;
        if (env_ != nullptr) check(env_->txn_begin(env_, nullptr, &txn, 0) == 0, "txn_begin");
        check(primary_->put(primary_, txn, &key, &data, DB_NOOVERWRITE) == 0, "put");
        if (txn != nullptr) check(txn->commit(txn, 0) == 0, "commit");
    }
    void read(const Record& r, Record& out) {
        DBT key{}, data{};
        key.data = const_cast<char*>(r.data());
        key.size = kKeyLength;
        data.data = out.data();
        data.ulen = kRecordLength;
        data.flags = DB_DBT_USERMEM;
        check(primary_->get(primary_, nullptr, &key, &data, 0) == 0 && data.size == kRecordLength,
              "get");
    }
    template <class F>
    void scan(F&& visit) {
        DBC* cursor = nullptr;
        check(secondary_->cursor(secondary_, nullptr, &cursor, 0) == 0, "cursor");
        Record out;
        DBT key{}, data{};
        data.data = out.data();
        data.ulen = kRecordLength;
        data.flags = DB_DBT_USERMEM;
        int rc;
        while ((rc = cursor->get(cursor, &key, &data, DB_NEXT)) == 0) visit(out);
        check(rc == DB_NOTFOUND, "scan");
        cursor->close(cursor);
    }

  private:
    BerkeleyDbMode mode_;
    std::filesystem::path home_;
    DB_ENV* env_ = nullptr;
    DB* primary_ = nullptr;
    DB* secondary_ = nullptr;
};

struct BerkeleyDbPeer : BerkeleyDbBase {
    static constexpr const char* kName = "BerkeleyDb";
    BerkeleyDbPeer() : BerkeleyDbBase(BerkeleyDbMode::Plain) {}
};

struct BerkeleyDbTxnPeer : BerkeleyDbBase {
    static constexpr const char* kName = "BerkeleyDbTxn";
    BerkeleyDbTxnPeer() : BerkeleyDbBase(BerkeleyDbMode::Transactional) {}
};

// ---------------------------------------------------------------------------------------
// SQLite: a table with a primary key and an index on the alternate key

enum class SqliteMode {
    Bulk,  // no journal, no sync, every write in one transaction
    Wal,   // WAL journal, synchronous=NORMAL, one transaction per write
};

class SqliteBase {
  public:
    SqliteBase(SqliteMode mode, const char* fileName)
        : mode_(mode), path_((folder() / fileName).string()) {}

    void create() {
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix);
        check(sqlite3_open(path_.c_str(), &db_) == SQLITE_OK, "sqlite3_open");
        if (mode_ == SqliteMode::Wal) exec("PRAGMA journal_mode=WAL");  // kept in the file
        exec("CREATE TABLE records(pk BLOB PRIMARY KEY, ak BLOB, rec BLOB)");
        exec("CREATE INDEX records_ak ON records(ak)");
        check(sqlite3_close(db_) == SQLITE_OK, "sqlite3_close");
    }
    void open(bool writing) {
        check(sqlite3_open_v2(path_.c_str(), &db_,
                              writing ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                              nullptr) == SQLITE_OK,
              "sqlite3_open");
        if (mode_ == SqliteMode::Wal) {
            exec("PRAGMA synchronous=NORMAL");
        } else {
            exec("PRAGMA synchronous=OFF");
            exec("PRAGMA journal_mode=OFF");
        }
        if (writing) {
            if (mode_ == SqliteMode::Bulk) exec("BEGIN");
            check(sqlite3_prepare_v2(db_, "INSERT INTO records VALUES(?, ?, ?)", -1, &insert_,
                                     nullptr) == SQLITE_OK,
                  "prepare");
        }
        check(sqlite3_prepare_v2(db_, "SELECT rec FROM records WHERE pk = ?", -1, &select_,
                                 nullptr) == SQLITE_OK,
              "prepare");
    }
    void close() {
        if (insert_ != nullptr && mode_ == SqliteMode::Bulk) exec("COMMIT");
        sqlite3_finalize(insert_);
        sqlite3_finalize(select_);
        insert_ = select_ = nullptr;
        check(sqlite3_close(db_) == SQLITE_OK, "sqlite3_close");
    }
    void write(const Record& r) {
        sqlite3_bind_blob(insert_, 1, r.data(), kKeyLength, SQLITE_STATIC);
        sqlite3_bind_blob(insert_, 2, r.data() + kAlternateOffset, kKeyLength, SQLITE_STATIC);
        sqlite3_bind_blob(insert_, 3, r.data(), kRecordLength, SQLITE_STATIC);
        check(sqlite3_step(insert_) == SQLITE_DONE, "insert");
        sqlite3_reset(insert_);
    }
    void read(const Record& r, Record& out) {
        sqlite3_bind_blob(select_, 1, r.data(), kKeyLength, SQLITE_STATIC);
        check(sqlite3_step(select_) == SQLITE_ROW, "select");
        check(sqlite3_column_bytes(select_, 0) == int(kRecordLength), "select");
        std::memcpy(out.data(), sqlite3_column_blob(select_, 0), kRecordLength);
        sqlite3_reset(select_);
    }
    template <class F>
    void scan(F&& visit) {
        sqlite3_stmt* all = nullptr;
        check(sqlite3_prepare_v2(db_, "SELECT rec FROM records ORDER BY ak", -1, &all, nullptr) ==
                  SQLITE_OK,
              "prepare");
        Record out;
        int rc;
        while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
            std::memcpy(out.data(), sqlite3_column_blob(all, 0), kRecordLength);
            visit(out);
        }
        check(rc == SQLITE_DONE, "scan");
        sqlite3_finalize(all);
    }

  private:
    void exec(const char* sql) {
        check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
    }

    SqliteMode mode_;
    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
};

struct SqlitePeer : SqliteBase {
    static constexpr const char* kName = "Sqlite";
    SqlitePeer() : SqliteBase(SqliteMode::Bulk, "records.sqlite") {}
};

struct SqliteWalPeer : SqliteBase {
    static constexpr const char* kName = "SqliteWal";
    SqliteWalPeer() : SqliteBase(SqliteMode::Wal, "records-wal.sqlite") {}
};

// ---------------------------------------------------------------------------------------
// The three phases

template <class Peer>
std::set<int>& writtenCounts() {
    static std::set<int> counts;  // record counts the peer's files now hold
    return counts;
}

template <class Peer>
void writeAll(Peer& peer, int count) {
    writtenCounts<Peer>().clear();
    peer.create();
    peer.open(true);
    for (const Record& r : dataset(count).records) peer.write(r);
    peer.close();
    writtenCounts<Peer>().insert(count);
}

template <class Peer>
void ensureWritten(int count) {
    if (writtenCounts<Peer>().count(count) != 0) return;
    Peer peer;
    writeAll(peer, count);
}

template <class Peer>
void Write(benchmark::State& state, int count) {
    dataset(count);
    for (auto _ : state) {
        Peer peer;
        writeAll(peer, count);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class Peer>
void Read(benchmark::State& state, int count) {
    ensureWritten<Peer>(count);
    const Dataset& d = dataset(count);
    Record out;
    for (auto _ : state) {
        Peer peer;
        peer.open(false);
        for (int i : d.readOrder) {
            peer.read(d.records[std::size_t(i)], out);
            benchmark::DoNotOptimize(out);
        }
        peer.close();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class Peer>
void Scan(benchmark::State& state, int count) {
    ensureWritten<Peer>(count);
    for (auto _ : state) {
        Peer peer;
        peer.open(false);
        int n = 0;
        std::uint64_t previous = 0;
        bool ordered = true;
        peer.scan([&](const Record& r) {
            std::uint64_t alternate;
            std::memcpy(&alternate, r.data() + kAlternateOffset, 8);
            alternate = __builtin_bswap64(alternate);  // bytewise order
            ordered = ordered && (n == 0 || alternate >= previous);
            previous = alternate;
            ++n;
        });
        peer.close();
        check(n == count && ordered, "scan order");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// ---------------------------------------------------------------------------------------
// The summary

constexpr const char* kPeers[] = {"IsamOlder", "BerkeleyDb", "Sqlite", "BerkeleyDbTxn",
                                  "SqliteWal"};
constexpr const char* kCrashSafePeers[] = {"BerkeleyDbTxn", "SqliteWal"};

// Prints the runs as usual and, at the end, per record count and phase, each peer's time
// and its ratio to the indexed file: above 1 the indexed file is faster.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so a saved run reads cleanly.
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            // Names are phase/peer/records.
            const std::string name = run.benchmark_name();
            const std::size_t first = name.find('/');
            const std::size_t second = name.find('/', first + 1);
            const std::string phase = name.substr(0, first);
            const std::string peer = name.substr(first + 1, second - first - 1);
            const int count = std::stoi(name.substr(second + 1));
            seconds_[count][phase][peer] = run.GetAdjustedRealTime() / 1e3;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto& [count, phases] : seconds_) {
            std::printf("\n%d records: seconds, and peer/Isam (above 1: Isam is faster)\n", count);
            std::printf("%-12s %8s", "phase", "Isam");
            for (const char* peer : kPeers) std::printf(" %13s", peer);
            for (const char* peer : kPeers)
                std::printf(" %15s", (std::string(peer) + "/Isam").c_str());
            std::printf(" %15s\n", "min crash-safe");
            printRow("Write", phases["Write"], "Isam");
            printRow("Read", phases["Read"], "Isam");
            printRow("Scan", phases["Scan"], "Isam");
            printRow("Write FULL", phases["Write"], "IsamSyncFull");
            // The same peers against the older version's file.
            printRow("Write older", phases["Write"], "IsamOlder");
            printRow("Read older", phases["Read"], "IsamOlder");
            printRow("Scan older", phases["Scan"], "IsamOlder");
        }
    }

  private:
    // A number in a column, or "-" where the run was not made (filtered out).
    static void printCell(int width, int decimals, std::optional<double> value) {
        if (value)
            std::printf(" %*.*f", width, decimals, *value);
        else
            std::printf(" %*s", width, "-");
    }

    // One phase: the indexed file's time (taken from the run named `isam`), the peers'
    // times, their ratios to it, and the smaller ratio of the two crash-safe peers.
    static void printRow(const char* label, const std::map<std::string, double>& t,
                         const char* isam) {
        const auto base = t.find(isam);
        if (base == t.end()) return;
        auto seconds = [&](const char* peer) -> std::optional<double> {
            const auto found = t.find(peer);
            if (found == t.end()) return std::nullopt;
            return found->second;
        };
        auto ratio = [&](const char* peer) -> std::optional<double> {
            const auto s = seconds(peer);
            if (!s) return std::nullopt;
            return *s / base->second;
        };
        std::printf("%-12s %8.3f", label, base->second);
        for (const char* peer : kPeers) printCell(13, 3, seconds(peer));
        for (const char* peer : kPeers) printCell(15, 2, ratio(peer));
        std::optional<double> smallest;
        for (const char* peer : kCrashSafePeers)
            if (const auto r = ratio(peer)) smallest = smallest ? std::min(*smallest, *r) : *r;
        printCell(15, 2, smallest);
        std::printf("\n");
    }

    std::map<int, std::map<std::string, std::map<std::string, double>>> seconds_;
};

// ---------------------------------------------------------------------------------------
// Registration and options

template <class Peer>
void registerPhase(const char* phase, void (*run)(benchmark::State&, int), int count) {
    const std::string name = std::string(phase) + "/" + Peer::kName + "/" + std::to_string(count);
    benchmark::RegisterBenchmark(name.c_str(), run, count)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

template <class Peer>
void registerPeer(int count) {
    registerPhase<Peer>("Write", Write<Peer>, count);
    registerPhase<Peer>("Read", Read<Peer>, count);
    registerPhase<Peer>("Scan", Scan<Peer>, count);
}

struct Options {
    std::vector<int> counts = {200000, 2000000};
    bool syncFull = false;
};

std::vector<int> parseCounts(std::string_view text) {
    std::vector<int> counts;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const int n = std::stoi(std::string(text.substr(0, comma)));
        check(n > 0, "record count");
        counts.push_back(n);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    check(!counts.empty(), "record count");
    return counts;
}

// Takes this program's own options out of argv, leaving Google Benchmark's.
Options takeOptions(int& argc, char** argv) {
    Options options;
    if (const char* env = std::getenv("QEL_BENCH_RECORDS"); env != nullptr && *env != '\0')
        options.counts = parseCounts(env);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, 10) == "--records=")
            options.counts = parseCounts(arg.substr(10));
        else if (arg == "--sync-full")
            options.syncFull = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    int rc = 0;
    try {
        const Options options = takeOptions(argc, argv);
        for (int count : options.counts) {
            registerPeer<IsamPeer>(count);
            registerPeer<IsamOlderPeer>(count);
            if (options.syncFull)
                registerPhase<IsamSyncFullPeer>("Write", Write<IsamSyncFullPeer>, count);
            registerPeer<BerkeleyDbPeer>(count);
            registerPeer<SqlitePeer>(count);
            registerPeer<BerkeleyDbTxnPeer>(count);
            registerPeer<SqliteWalPeer>(count);
        }
        benchmark::Initialize(&argc, argv);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        rc = 1;
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    return rc;
}
