// Indexed files against Berkeley DB's btree and SQLite, in one run:
//   Write: 200,000 records of 100 bytes, a random 8-byte primary key and one alternate key
//   Read:  200,000 random reads by primary key
//   Scan:  every record in alternate-key order
// Each peer keeps its own default cache and writes without syncing. At the end the run
// prints each phase's time and the ratios to the indexed file.
#include <benchmark/benchmark.h>
#include <db.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "povroqfs.h"

namespace {

constexpr int kRecords = 200000;
constexpr std::uint32_t kRecordLength = 100;
constexpr std::uint32_t kKeyLength = 8;
constexpr std::uint32_t kAlternateOffset = 8;

using Record = std::array<char, kRecordLength>;

struct Dataset {
    std::vector<Record> records;  // in writing order
    std::vector<int> readOrder;   // a random permutation
    Dataset() {
        std::mt19937_64 rng(20261213);
        std::set<std::uint64_t> used;
        records.resize(kRecords);
        for (Record& r : records) {
            std::uint64_t primary;
            do primary = rng();
            while (!used.insert(primary).second);
            const std::uint64_t alternate = rng();
            std::memcpy(r.data(), &primary, kKeyLength);
            std::memcpy(r.data() + kAlternateOffset, &alternate, kKeyLength);
            for (std::size_t i = 16; i < r.size(); ++i)
                r[i] = char('a' + (primary >> (i % 60)) % 26);
        }
        readOrder.resize(kRecords);
        for (int i = 0; i < kRecords; ++i) readOrder[std::size_t(i)] = i;
        std::shuffle(readOrder.begin(), readOrder.end(), rng);
    }
};

const Dataset& dataset() {
    static const Dataset d;
    return d;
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
        std::vector<std::uint8_t> raw(sizeof(FileAttributes) + 2 * sizeof(KeyDescription));
        FileAttributes a{};
        a.minRecordLength = kRecordLength;
        a.maxRecordLength = kRecordLength;
        a.numberOfKeys = 2;
        std::memcpy(raw.data(), &a, sizeof a);
        KeyDescription keys[2] = {{1, kKeyLength, 0, POVFS_KEY_TYPE_BYTES, 0},
                                  {kAlternateOffset + 1, kKeyLength, 0, POVFS_KEY_TYPE_BYTES, 0}};
        std::memcpy(raw.data() + sizeof a, keys, sizeof keys);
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

struct BerkeleyDbPeer {
    static constexpr const char* kName = "BerkeleyDb";
    std::string primaryPath = (folder() / "records.bdb").string();
    std::string secondaryPath = (folder() / "alternate.bdb").string();
    DB* primary = nullptr;
    DB* secondary = nullptr;

    BerkeleyDbPeer() { db_env_set_func_fsync(noSync); }
    void create() {
        std::filesystem::remove(primaryPath);
        std::filesystem::remove(secondaryPath);
    }
    void open(bool writing) {
        check(db_create(&primary, nullptr, 0) == 0, "db_create");
        const std::uint32_t flags = writing ? DB_CREATE : DB_RDONLY;
        check(primary->open(primary, nullptr, primaryPath.c_str(), nullptr, DB_BTREE, flags,
                            0644) == 0,
              "open primary");
        check(db_create(&secondary, nullptr, 0) == 0, "db_create");
        check(secondary->set_flags(secondary, DB_DUPSORT) == 0, "set_flags");
        check(secondary->open(secondary, nullptr, secondaryPath.c_str(), nullptr, DB_BTREE, flags,
                              0644) == 0,
              "open secondary");
        check(primary->associate(primary, nullptr, secondary, alternateKey, 0) == 0, "associate");
    }
    void close() {
        check(secondary->close(secondary, 0) == 0, "close secondary");
        check(primary->close(primary, 0) == 0, "close primary");
    }
    void write(const Record& r) {
        DBT key{}, data{};
        key.data = const_cast<char*>(r.data());
        key.size = kKeyLength;
        data.data = const_cast<char*>(r.data());
        data.size = kRecordLength;
        check(primary->put(primary, nullptr, &key, &data, DB_NOOVERWRITE) == 0, "put");
    }
    void read(const Record& r, Record& out) {
        DBT key{}, data{};
        key.data = const_cast<char*>(r.data());
        key.size = kKeyLength;
        data.data = out.data();
        data.ulen = kRecordLength;
        data.flags = DB_DBT_USERMEM;
        check(primary->get(primary, nullptr, &key, &data, 0) == 0 && data.size == kRecordLength,
              "get");
    }
    template <class F>
    void scan(F&& visit) {
        DBC* cursor = nullptr;
        check(secondary->cursor(secondary, nullptr, &cursor, 0) == 0, "cursor");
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
};

// ---------------------------------------------------------------------------------------
// SQLite: a table with a primary key and an index on the alternate key

struct SqlitePeer {
    static constexpr const char* kName = "Sqlite";
    std::string path = (folder() / "records.sqlite").string();
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* select = nullptr;

    void exec(const char* sql) {
        check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
    }
    void create() {
        std::filesystem::remove(path);
        check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite3_open");
        exec("CREATE TABLE records(pk BLOB PRIMARY KEY, ak BLOB, rec BLOB)");
        exec("CREATE INDEX records_ak ON records(ak)");
        sqlite3_close(db);
    }
    void open(bool writing) {
        check(sqlite3_open_v2(path.c_str(), &db,
                              writing ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                              nullptr) == SQLITE_OK,
              "sqlite3_open");
        exec("PRAGMA synchronous=OFF");
        exec("PRAGMA journal_mode=OFF");
        if (writing) {
            exec("BEGIN");
            check(sqlite3_prepare_v2(db, "INSERT INTO records VALUES(?, ?, ?)", -1, &insert,
                                     nullptr) == SQLITE_OK,
                  "prepare");
        }
        check(sqlite3_prepare_v2(db, "SELECT rec FROM records WHERE pk = ?", -1, &select,
                                 nullptr) == SQLITE_OK,
              "prepare");
    }
    void close() {
        if (insert) exec("COMMIT");
        sqlite3_finalize(insert);
        sqlite3_finalize(select);
        insert = select = nullptr;
        check(sqlite3_close(db) == SQLITE_OK, "sqlite3_close");
    }
    void write(const Record& r) {
        sqlite3_bind_blob(insert, 1, r.data(), kKeyLength, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, r.data() + kAlternateOffset, kKeyLength, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 3, r.data(), kRecordLength, SQLITE_STATIC);
        check(sqlite3_step(insert) == SQLITE_DONE, "insert");
        sqlite3_reset(insert);
    }
    void read(const Record& r, Record& out) {
        sqlite3_bind_blob(select, 1, r.data(), kKeyLength, SQLITE_STATIC);
        check(sqlite3_step(select) == SQLITE_ROW, "select");
        check(sqlite3_column_bytes(select, 0) == int(kRecordLength), "select");
        std::memcpy(out.data(), sqlite3_column_blob(select, 0), kRecordLength);
        sqlite3_reset(select);
    }
    template <class F>
    void scan(F&& visit) {
        sqlite3_stmt* all = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT rec FROM records ORDER BY ak", -1, &all, nullptr) ==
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
};

// ---------------------------------------------------------------------------------------
// The three phases

template <class Peer>
void writeAll(Peer& peer) {
    peer.create();
    peer.open(true);
    for (const Record& r : dataset().records) peer.write(r);
    peer.close();
}

template <class Peer>
void ensureWritten() {
    static bool written = false;
    if (!written) {
        Peer peer;
        writeAll(peer);
        written = true;
    }
}

template <class Peer>
void Write(benchmark::State& state) {
    dataset();
    for (auto _ : state) {
        Peer peer;
        writeAll(peer);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

template <class Peer>
void Read(benchmark::State& state) {
    ensureWritten<Peer>();
    Record out;
    for (auto _ : state) {
        Peer peer;
        peer.open(false);
        for (int i : dataset().readOrder) {
            peer.read(dataset().records[std::size_t(i)], out);
            benchmark::DoNotOptimize(out);
        }
        peer.close();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

template <class Peer>
void Scan(benchmark::State& state) {
    ensureWritten<Peer>();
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
        check(n == kRecords && ordered, "scan order");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Prints the runs as usual and, at the end, each phase of each peer against the indexed file.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.benchmark_name();
            const std::size_t slash = name.find('/');
            const std::string phase = name.substr(0, slash);
            const std::string peer = name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
            seconds_[phase][peer] = run.GetAdjustedRealTime() / 1e3;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-6s %12s %12s %12s %14s %14s\n", "phase", "Isam s", "BerkeleyDb s",
                    "Sqlite s", "BerkeleyDb/Isam", "Sqlite/Isam");
        for (const char* phase : {"Write", "Read", "Scan"}) {
            auto& t = seconds_[phase];
            if (!t.count("Isam")) continue;
            auto ratio = [&](const char* peer) {
                return t.count(peer) ? t[peer] / t["Isam"] : 0.0;
            };
            std::printf("%-6s %12.3f %12.3f %12.3f %14.2f %14.2f\n", phase, t["Isam"],
                        t["BerkeleyDb"], t["Sqlite"], ratio("BerkeleyDb"), ratio("Sqlite"));
        }
    }

  private:
    std::map<std::string, std::map<std::string, double>> seconds_;
};

template <class Peer>
void registerPeer() {
    const std::string name = Peer::kName;
    benchmark::RegisterBenchmark(("Write/" + name).c_str(), Write<Peer>)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(1);
    benchmark::RegisterBenchmark(("Read/" + name).c_str(), Read<Peer>)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(("Scan/" + name).c_str(), Scan<Peer>)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    registerPeer<IsamPeer>();
    registerPeer<BerkeleyDbPeer>();
    registerPeer<SqlitePeer>();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    int rc = 0;
    try {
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
