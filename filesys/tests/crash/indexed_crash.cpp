// Crash tests of indexed files: a seeded workload of writes, rewrites, deletes and reopens
// on a file with a primary key and alternate keys with and without duplicates, cut at
// file changes; the file left behind must open and hold exactly the acknowledged
// requests (the one in flight may be there or not), in every key's order both ways.
#include "indexed_crash.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "indexed/isam_file_block.h"
#include "indexed/older_version_mark.h"
#include "povroqfs.h"

namespace qel::filesys::crash {

namespace fi = platform::fault_injection;

namespace {

// One key of the test file: offset and length are 0-based byte positions in the record, duplicates
// says whether equal values may repeat, and type chooses byte or unsigned comparison.
struct KeyDef {
    std::uint16_t offset;
    std::uint16_t length;
    bool duplicates;
    std::uint8_t type;
};

// Key 0: 8 digits; key 1: 4 bytes, few values, duplicates; key 2: 6 bytes, many values,
// no duplicates; key 3: an unsigned number, few values, duplicates.
constexpr std::array<KeyDef, 4> kKeys{{{0, 8, false, POVFS_KEY_TYPE_BYTES},
                                       {8, 4, true, POVFS_KEY_TYPE_BYTES},
                                       {12, 6, false, POVFS_KEY_TYPE_BYTES},
                                       {18, 4, true, POVFS_KEY_TYPE_UINT32}}};
constexpr int kKeyCount = int(kKeys.size());
// The shortest record is 22 bytes, exactly where key 3 ends (18 + 4), so every key lies inside
// every record.
constexpr std::uint32_t kShortest = 22;
constexpr std::uint32_t kLongest = 400;
// Random requests between the opening open and the closing close, so a workload has 322 steps.
constexpr int kRequests = 320;
// Journal bytes after which the open takes a checkpoint (a dozen requests or so).
constexpr std::uint64_t kCheckpointAfterBytes = 3000;

Bytes keyOf(const Bytes& record, int k) {
    const KeyDef& d = kKeys[std::size_t(k)];
    return Bytes(record.begin() + d.offset, record.begin() + d.offset + d.length);
}

// Returns negative, zero or positive; byte keys compare with memcmp over a's length, so both
// values must have the key's length.
int compareKeys(int k, const Bytes& a, const Bytes& b) {
    if (kKeys[std::size_t(k)].type == POVFS_KEY_TYPE_UINT32) {
        std::uint32_t x = 0, y = 0;
        std::memcpy(&x, a.data(), 4);
        std::memcpy(&y, b.data(), 4);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return std::memcmp(a.data(), b.data(), a.size());
}

// A record as the file should hold it, with the order of its entries among equal values
// of each key with duplicates (entries of equal value come in the order they were made).
struct Record {
    Bytes bytes;
    // Per key, the rank of this record among records of equal value; it is only set for keys with
    // duplicates and stays 0 for keys 0 and 2.
    std::array<std::uint32_t, kKeyCount> sequence{};
};
using Model = std::map<Bytes, Record>;  // by primary key

// The place of a new entry of `value` in key k: after every equal one.
std::uint32_t nextSequence(const Model& m, int k, const Bytes& value) {
    // Stays 0 when no record holds the value. Example: two records with key 1 "A012" at sequences
    // 0 and 2 give 3.
    std::uint32_t next = 0;
    for (const auto& [primary, r] : m)
        if (compareKeys(k, keyOf(r.bytes, k), value) == 0)
            next = std::max(next, r.sequence[std::size_t(k)] + 1);
    return next;
}

// A record whose primary key equals `except` is ignored, so a rewrite does not collide with the
// record it replaces.
bool valueTaken(const Model& m, int k, const Bytes& value, const Bytes& except = {}) {
    for (const auto& [primary, r] : m)
        if (primary != except && compareKeys(k, keyOf(r.bytes, k), value) == 0) return true;
    return false;
}

// One request of the workload. Rewrites and deletes are positioned by a read equal just
// before (of the primary key, or of alternate key 2 for some deletes).
struct Step {
    enum class Kind { kOpen, kWrite, kRewrite, kDelete, kReopen, kClose };
    Kind kind = Kind::kOpen;
    Bytes record;     // write, rewrite
    int readKey = 0;  // rewrite, delete
    Bytes readValue;  // rewrite, delete
    // The status planned when the workload was made, worked out from the generator's model at that
    // point.
    std::int16_t expected = 0;

    // A write answered with a duplicate alternate still counts as stored; requests planned to fail
    // with a duplicate key, and opens and closes, leave the model as it is.
    bool changesFile() const {
        return (kind == Kind::kWrite || kind == Kind::kRewrite || kind == Kind::kDelete) &&
               (expected == POVFS_OK || expected == POVFS_DUPLICATE_ALTERNATE);
    }
};

const char* kindName(Step::Kind kind) {
    switch (kind) {
        case Step::Kind::kOpen:
            return "open";
        case Step::Kind::kWrite:
            return "write";
        case Step::Kind::kRewrite:
            return "rewrite";
        case Step::Kind::kDelete:
            return "delete";
        case Step::Kind::kReopen:
            return "close and open";
        case Step::Kind::kClose:
            return "close";
    }
    // Only reached for a value outside the enumeration.
    return "?";
}

// Both the generator and the checks replay the workload through this function, so the statuses
// they plan and the models they expect agree.
void applyStep(Model& m, const Step& s) {
    if (!s.changesFile()) return;
    switch (s.kind) {
        case Step::Kind::kWrite: {
            const Bytes primary = keyOf(s.record, 0);
            Record r{s.record, {}};
            for (int k = 1; k < kKeyCount; ++k)
                if (kKeys[std::size_t(k)].duplicates)
                    r.sequence[std::size_t(k)] = nextSequence(m, k, keyOf(s.record, k));
            m[primary] = r;
            break;
        }
        case Step::Kind::kRewrite: {
            // The primary key must already be in the model (at throws otherwise); the generator
            // only rewrites records it picked from the model.
            Record& r = m.at(keyOf(s.record, 0));
            for (int k = 1; k < kKeyCount; ++k) {
                const Bytes value = keyOf(s.record, k);
                // A key whose value is kept keeps its old rank; a changed value goes after the
                // records that already hold the new value. The record is still in the model with
                // its old bytes while this runs, but its old value differs, so it does not count
                // itself.
                if (kKeys[std::size_t(k)].duplicates &&
                    compareKeys(k, keyOf(r.bytes, k), value) != 0)
                    r.sequence[std::size_t(k)] = nextSequence(m, k, value);
            }
            r.bytes = s.record;
            break;
        }
        case Step::Kind::kDelete:
            // Removes the first record in primary order whose key readKey equals readValue;
            // deletes only read by keys 0 and 2, which allow no duplicates, so at most one record
            // matches.
            for (auto it = m.begin(); it != m.end(); ++it)
                if (keyOf(it->second.bytes, s.readKey) == s.readValue) {
                    m.erase(it);
                    break;
                }
            break;
        default:
            break;
    }
}

struct Workload {
    std::vector<Step> steps;
    std::vector<Bytes> probes;  // every primary key the workload used
};

// Builds the steps while keeping its own model, so each planned status reflects the requests
// before it; the same seed always gives the same workload.
Workload makeWorkload(std::uint32_t seed) {
    std::mt19937 rng(seed);
    // n must be positive; callers only pass a map size when the map is not empty.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto digits = [&](int width, int range) {
        char s[16];
        // Zero-padded decimal of the given width, so digits(8, 2000) gives primary keys "00000000"
        // to "00001999".
        std::snprintf(s, sizeof s, "%0*d", width, pick(range));
        return Bytes(s, s + width);
    };
    auto altValue = [&](int k) -> Bytes {
        if (k == 1) {
            // 30 values from "A000" to "A029", so key 1 repeats often.
            Bytes v = digits(4, 30);
            v[0] = 'A';
            return v;
        }
        if (k == 2) return digits(6, 3000);
        // Multiplying by 0x01010101 repeats one byte in all four bytes, so the stored bytes read
        // as the same number in either byte order; 40 values, so key 3 repeats often.
        const std::uint32_t n = std::uint32_t(pick(40)) * 0x01010101u;
        Bytes v(4);
        std::memcpy(v.data(), &n, 4);
        return v;
    };
    auto makeRecord = [&](const Bytes& primary) {
        // Mostly short records, some long enough to take several times the room.
        const std::uint32_t length = pick(5) == 0
                                         ? kShortest + std::uint32_t(pick(kLongest - kShortest + 1))
                                         : kShortest + std::uint32_t(pick(60));
        Bytes r(length);
        for (auto& c : r) c = std::uint8_t('a' + pick(26));
        // Key fields are written over the random letters, the primary key last of all at offset 0.
        std::copy(primary.begin(), primary.end(), r.begin());
        for (int k = 1; k < kKeyCount; ++k) {
            const Bytes v = altValue(k);
            std::copy(v.begin(), v.end(), r.begin() + kKeys[std::size_t(k)].offset);
        }
        return r;
    };
    // Needs a non-empty model; a random record picked in primary-key order.
    auto existing = [&](const Model& m) {
        auto it = m.begin();
        std::advance(it, pick(int(m.size())));
        return it;
    };

    Workload w;
    std::set<Bytes> used;
    Model m;
    w.steps.push_back({Step::Kind::kOpen, {}, 0, {}, POVFS_OK});
    for (int i = 0; i < kRequests; ++i) {
        const int choice = pick(100);
        Step s;
        // While fewer than five records are held, every request is a write, so rewrites and
        // deletes always find a record.
        if (choice < 50 || m.size() < 5) {
            s.kind = Step::Kind::kWrite;
            const Bytes primary =
                pick(10) == 0 && !m.empty() ? existing(m)->first : digits(8, 2000);
            s.record = makeRecord(primary);
            // Primary keys of failed writes are kept as well, so the probes also check that those
            // records are absent.
            used.insert(primary);
            bool duplicate = false;
            for (int k = 1; k < kKeyCount; ++k)
                duplicate = duplicate || (kKeys[std::size_t(k)].duplicates &&
                                          valueTaken(m, k, keyOf(s.record, k)));
            // Ranked checks: a held primary key or a held key-2 value (key 2 allows no duplicates)
            // rejects the write; otherwise a held value of key 1 or key 3 only turns OK into the
            // duplicate-alternate status.
            s.expected = m.count(primary) != 0 || valueTaken(m, 2, keyOf(s.record, 2))
                             ? POVFS_DUPLICATE_KEY
                         : duplicate ? POVFS_DUPLICATE_ALTERNATE
                                     : POVFS_OK;
        } else if (choice < 75) {
            s.kind = Step::Kind::kRewrite;
            const auto it = existing(m);
            s.readKey = 0;
            s.readValue = it->first;
            s.record = makeRecord(it->first);
            // Keep some alternate keys of the old record, change the others.
            for (int k = 1; k < kKeyCount; ++k)
                if (pick(2)) {
                    const KeyDef& d = kKeys[std::size_t(k)];
                    std::copy(it->second.bytes.begin() + d.offset,
                              it->second.bytes.begin() + d.offset + d.length,
                              s.record.begin() + d.offset);
                }
            // A rewrite keeps its primary key and is rejected only when another record already
            // holds the new key-2 value; it is never planned as duplicate alternate.
            s.expected =
                valueTaken(m, 2, keyOf(s.record, 2), it->first) ? POVFS_DUPLICATE_KEY : POVFS_OK;
        } else if (choice < 95) {
            s.kind = Step::Kind::kDelete;
            const auto it = existing(m);
            // Half the deletes position by the primary key and half by key 2; both keys allow no
            // duplicates.
            s.readKey = pick(2) ? 0 : 2;
            s.readValue = keyOf(it->second.bytes, s.readKey);
            s.expected = POVFS_OK;
        } else {
            s.kind = Step::Kind::kReopen;
            s.expected = POVFS_OK;
        }
        // Keeps the generator's model current, so the next request's status is planned against it.
        applyStep(m, s);
        w.steps.push_back(s);
    }
    w.steps.push_back({Step::Kind::kClose, {}, 0, {}, POVFS_OK});
    // Taken from a set, so the probes are sorted and without repeats.
    w.probes.assign(used.begin(), used.end());
    return w;
}

// Replays the first `steps` steps; index 0 is the opening open, so modelAfter(w, n) is the state
// once the first n steps are acknowledged.
Model modelAfter(const Workload& w, std::size_t steps) {
    Model m;
    for (std::size_t i = 0; i < steps && i < w.steps.size(); ++i) applyStep(m, w.steps[i]);
    return m;
}

// Calls into the library.
class IsamFile {
  public:
    explicit IsamFile(std::string path) : path_(std::move(path)) {}
    // The destructor closes a file still held open, so each early return in the checks releases
    // the file.
    ~IsamFile() {
        if (handle_ != nullptr) close();
    }
    // The handle is passed by address, so opens set it and closes clear it.
    std::int16_t call(int request, void* data, std::uint32_t* length, void* key, int option) {
        return _povpIsam(std::int16_t(request), &handle_, data, length, static_cast<char*>(key),
                         std::uint8_t(option));
    }
    std::int16_t create() {
        // The create buffer is the attributes followed by one key description per key, laid out
        // back to back.
        std::vector<std::uint8_t> raw(sizeof(FileAttributes) + kKeyCount * sizeof(KeyDescription));
        FileAttributes a{};
        a.minRecordLength = kShortest;
        a.maxRecordLength = kLongest;
        a.numberOfKeys = kKeyCount;
        std::memcpy(raw.data(), &a, sizeof a);
        for (int k = 0; k < kKeyCount; ++k) {
            KeyDescription d{};
            // Positions in the description start at 1, where KeyDef offsets start at 0.
            d.position = std::uint16_t(kKeys[std::size_t(k)].offset + 1);
            d.length = kKeys[std::size_t(k)].length;
            d.flags = kKeys[std::size_t(k)].duplicates ? POVFS_KEY_DUPLICATES : 0;
            d.type = kKeys[std::size_t(k)].type;
            std::memcpy(raw.data() + sizeof a + std::size_t(k) * sizeof d, &d, sizeof d);
        }
        std::uint32_t ignored = 0;
        // Create takes no handle, and the path goes in the key argument.
        return _povpIsam(POVFS_ISAM_CREATE, nullptr, raw.data(), &ignored,
                         const_cast<char*>(path_.c_str()), 0);
    }
    // An open passes the path in the key argument and, when it succeeds, leaves the handle in
    // handle_.
    std::int16_t open() {
        const std::int16_t st = _povpIsam(POVFS_ISAM_OPEN, &handle_, nullptr, nullptr,
                                          const_cast<char*>(path_.c_str()),
                                          POVFS_OPEN_INPUT_OUTPUT);
        // Checkpoints every few requests instead of every 32 MB of journal, so that cuts
        // also fall inside them and between them.
        if (st == POVFS_OK)
            static_cast<qel::filesys::indexed::IsamFileBlock*>(handle_)
                ->journal->setCheckpointAfterBytes(kCheckpointAfterBytes);
        return st;
    }
    bool isOpen() const { return handle_ != nullptr; }
    void closeAfterFailure() {
        // A second close is tried only when the first one failed and left the handle set.
        if (isOpen() && close() != 0 && isOpen()) close();
    }
    std::int16_t close() { return call(POVFS_ISAM_CLOSE, nullptr, nullptr, nullptr, 0); }
    std::int16_t write(int request, const Bytes& record) {
        // The library takes a writable buffer, so the step's record is copied rather than passed
        // as it is.
        Bytes copy = record;
        std::uint32_t length = std::uint32_t(copy.size());
        char key[256] = {};
        return call(request, copy.data(), &length, key, 0);
    }
    // A read: the record delivered, if any.
    std::int16_t read(int request, int k, const Bytes& key, Bytes& record) {
        // The buffer always has room for the longest record; on a failed read the record comes
        // back empty.
        record.assign(kLongest, 0);
        std::uint32_t length = kLongest;
        char keyArea[256] = {};
        if (!key.empty()) std::memcpy(keyArea, key.data(), key.size());
        const std::int16_t status = call(request, record.data(), &length, keyArea, k);
        // The returned length is capped at kLongest, so a too-large length cannot grow the record
        // past the buffer.
        record.resize(status == POVFS_OK || status == POVFS_DUPLICATE_ALTERNATE
                          ? std::min(length, kLongest)
                          : 0);
        return status;
    }

  private:
    std::string path_;
    void* handle_ = nullptr;
};

bool readOk(std::int16_t status) {
    return status == POVFS_OK || status == POVFS_DUPLICATE_ALTERNATE;
}

// With `stopAtFailure`, the workload ends after the request during which an injected
// failure fired, closing the file (twice if the first close fails, as a program would).
void runSteps(const std::string& path, const Workload& w, Reporter& reporter, bool stopAtFailure) {
    // Runs every step in order on one file; each step reports exactly one status, so statuses line
    // up with step indexes.
    IsamFile file(path);
    Bytes scratch;
    for (const Step& s : w.steps) {
        std::int16_t status = POVFS_OK;
        switch (s.kind) {
            case Step::Kind::kOpen:
                status = file.open();
                break;
            case Step::Kind::kWrite:
                status = file.write(POVFS_ISAM_WRITE, s.record);
                break;
            case Step::Kind::kRewrite:
            case Step::Kind::kDelete:
                // A rewrite or delete whose read fails reports the read's status and never reaches
                // the change, so the status differs from the planned one.
                status = file.read(POVFS_ISAM_READ_EQUAL, s.readKey, s.readValue, scratch);
                if (!readOk(status)) break;
                status = s.kind == Step::Kind::kRewrite
                             ? file.write(POVFS_ISAM_REWRITE, s.record)
                             : file.call(POVFS_ISAM_DELETE, nullptr, nullptr, nullptr, 0);
                break;
            case Step::Kind::kReopen:
                status = file.close();
                // Open is tried only when the close succeeds; a failed close is the step's status.
                if (status == POVFS_OK) status = file.open();
                break;
            case Step::Kind::kClose:
                status = file.close();
                break;
        }
        reporter.report(status);
        // With stopAtFailure, the workload stops right after the request during which the failure
        // fired; otherwise it runs on after a failure.
        if (stopAtFailure && fi::failureInjected()) {
            file.closeAfterFailure();
            return;
        }
    }
}

// What the file delivers: every key's order both ways, a read equal of every primary key
// the workload used, and the record count.
struct Snapshot {
    std::int16_t attributesStatus = 0;
    std::uint32_t recordCount = 0;
    struct Scan {
        std::vector<Bytes> records;
        std::int16_t endStatus = 0;
    };
    std::array<Scan, kKeyCount> forward, backward;
    std::vector<std::pair<std::int16_t, Bytes>> probes;
};

// limit bounds each scan: once a scan holds more than limit records it stops, so a file that
// cycles cannot scan forever, and the extra record shows up as a count mismatch.
Snapshot takeSnapshot(IsamFile& file, const std::vector<Bytes>& probes, std::size_t limit) {
    Snapshot s;
    std::vector<std::uint8_t> raw(sizeof(FileAttributes) + kKeyCount * sizeof(KeyDescription));
    std::uint32_t length = std::uint32_t(raw.size());
    char keyArea[256] = {};
    // The record count is read from the buffer even when the call fails; compare looks at the
    // status first and only then at the count.
    s.attributesStatus = file.call(POVFS_ISAM_GET_ATTRIBUTES, raw.data(), &length, keyArea, 0);
    FileAttributes a{};
    std::memcpy(&a, raw.data(), sizeof a);
    s.recordCount = a.recordCount;
    for (int k = 0; k < kKeyCount; ++k) {
        for (bool forward : {true, false}) {
            Snapshot::Scan& scan = (forward ? s.forward : s.backward)[std::size_t(k)];
            Bytes record;
            std::int16_t status =
                file.read(forward ? POVFS_ISAM_READ_FIRST : POVFS_ISAM_READ_LAST, k, {}, record);
            // The limit test comes before each push, so a scan may hold limit + 1 records at most.
            while (readOk(status) && scan.records.size() <= limit) {
                scan.records.push_back(record);
                status = file.read(forward ? POVFS_ISAM_READ_NEXT : POVFS_ISAM_READ_PREVIOUS, k, {},
                                   record);
            }
            // After a full scan this is the status that ended it, expected to be end of file; a
            // scan cut by the limit keeps the last status read.
            scan.endStatus = status;
        }
    }
    // One read equal per probe, by primary key, in the same order as the probe list compare walks.
    for (const Bytes& key : probes) {
        Bytes record;
        const std::int16_t status = file.read(POVFS_ISAM_READ_EQUAL, 0, key, record);
        s.probes.emplace_back(status, record);
    }
    return s;
}

// Non-printable bytes show as '.', and only the first max bytes are kept.
std::string printable(const Bytes& b, std::size_t max = 12) {
    std::string out;
    for (std::size_t i = 0; i < b.size() && i < max; ++i)
        out += b[i] >= 32 && b[i] < 127 ? char(b[i]) : '.';
    return out;
}

// The first difference between the file and the model ("" when none); counts records
// delivered that the model holds otherwise or not at all.
std::string compare(const Snapshot& s, const Model& m, const std::vector<Bytes>& probes,
                    std::uint32_t& wrongReads) {
    // Only the first problem is kept, but every wrong record is still counted.
    std::string problem;
    auto note = [&](const std::string& text) {
        if (problem.empty()) problem = text;
    };
    auto isModels = [&](const Bytes& record) {
        // A record shorter than kShortest cannot hold a primary key, so it counts as foreign
        // rather than being read out of range.
        if (record.size() < kShortest) return false;
        const auto it = m.find(keyOf(record, 0));
        return it != m.end() && it->second.bytes == record;
    };
    if (s.attributesStatus != POVFS_OK)
        note("get attributes returned " + std::to_string(s.attributesStatus));
    else if (s.recordCount != m.size())
        note("record count " + std::to_string(s.recordCount) + ", model " +
             std::to_string(m.size()));
    // The model's expected order for key k: key value first, then rank among equal values.
    for (int k = 0; k < kKeyCount; ++k) {
        std::vector<const Record*> order;
        for (const auto& [primary, r] : m) order.push_back(&r);
        // stable_sort keeps primary-key order among ties; ties only happen on keys 1 and 3, where
        // the sequences decide.
        std::stable_sort(order.begin(), order.end(), [&](const Record* x, const Record* y) {
            const int c = compareKeys(k, keyOf(x->bytes, k), keyOf(y->bytes, k));
            return c < 0 || (c == 0 && x->sequence[std::size_t(k)] < y->sequence[std::size_t(k)]);
        });
        for (bool forward : {true, false}) {
            const Snapshot::Scan& scan = (forward ? s.forward : s.backward)[std::size_t(k)];
            const std::string where =
                std::string(forward ? "forward" : "backward") + " scan of key " + std::to_string(k);
            for (std::size_t i = 0; i < scan.records.size(); ++i) {
                const Bytes& got = scan.records[i];
                // A foreign record is counted and not checked for order, so one bad record gives
                // one wrong read.
                if (!isModels(got)) {
                    ++wrongReads;
                    note(where + ": record " + std::to_string(i) + " (" + printable(got) +
                         ") is not the model's");
                    continue;
                }
                // Backward scans are checked against the model's order from its end: with 5
                // records, backward record 0 must be order[4].
                const std::size_t at = forward ? i : order.size() - 1 - i;
                // The i >= order.size() test comes first, so the index is only used while it is in
                // range.
                if (i >= order.size() || order[at]->bytes != got)
                    note(where + ": record " + std::to_string(i) + " (" + printable(got) +
                         ") out of order");
            }
            // Only when the count is right must the scan end with end of file; a wrong count is
            // reported with its ending status.
            if (scan.records.size() != order.size())
                note(where + " gave " + std::to_string(scan.records.size()) + " records, model " +
                     std::to_string(order.size()) + " (ended with status " +
                     std::to_string(scan.endStatus) + ")");
            else if (scan.endStatus != POVFS_END_OF_FILE)
                note(where + " ended with status " + std::to_string(scan.endStatus));
        }
    }
    for (std::size_t i = 0; i < probes.size() && i < s.probes.size(); ++i) {
        const auto& [status, record] = s.probes[i];
        const auto it = m.find(probes[i]);
        const std::string what = "read equal of " + printable(probes[i]);
        if (it == m.end()) {
            if (status != POVFS_NO_RECORD)
                note(what + " (not in the model) returned " + std::to_string(status));
            // A record delivered for a key the model lacks counts as a wrong read, whatever its
            // content.
            if (readOk(status)) ++wrongReads;
        } else if (!readOk(status)) {
            note(what + " returned " + std::to_string(status));
        } else if (record != it->second.bytes) {
            ++wrongReads;
            note(what + " delivered another record (" + printable(record) + ")");
        }
    }
    return problem;
}

// Checks the file after a cut against the models of `acknowledged` and, when a request
// is in flight and changes the file, `acknowledged + 1`; then that it takes one more
// write and still agrees after a close and an open.
Verdict checkFile(const std::string& path, const Workload& w, std::size_t acknowledged,
                  bool requestInFlight) {
    Verdict v;
    IsamFile file(path);
    if (const std::int16_t status = file.open(); status != POVFS_OK) {
        v.problem = "open after the cut returned " + std::to_string(status);
        return v;
    }
    // The step at index `acknowledged` is the one in flight, so the file may also hold one more
    // step, but only if that step changes the file.
    std::vector<std::size_t> candidates{acknowledged};
    if (requestInFlight && acknowledged < w.steps.size() && w.steps[acknowledged].changesFile())
        candidates.push_back(acknowledged + 1);
    // One snapshot is taken and compared against each candidate model.
    const Snapshot snapshot = takeSnapshot(file, w.probes, w.steps.size());
    std::optional<Model> agreed;
    // wrongReads is the fewest over the candidates compared, so a file matching one candidate is
    // not charged with the other's differences.
    std::uint32_t fewestWrong = UINT32_MAX;
    for (std::size_t c : candidates) {
        const Model m = modelAfter(w, c);
        std::uint32_t wrong = 0;
        const std::string problem = compare(snapshot, m, w.probes, wrong);
        fewestWrong = std::min(fewestWrong, wrong);
        if (problem.empty()) {
            agreed = m;
            break;
        }
        // With no candidate agreeing, the first candidate's problem is the one reported.
        if (v.problem.empty())
            v.problem = problem + " (" + std::to_string(acknowledged) + " requests acknowledged)";
    }
    v.wrongReads = fewestWrong;
    if (!agreed) return v;
    // Clears a problem left by the acknowledged-only model when the one with the in-flight request
    // agreed.
    v.problem.clear();

    // The file must take new work: one more write, kept over a close and an open.
    Record extra;
    // Primary "99999999", key 2 "999999", key 1 "Z999" and key 3 0xFFFFFFFF lie past every value
    // the workload makes, so the write must return exactly OK and sorts last on every key.
    extra.bytes = Bytes(kShortest + 10, 'z');
    const char* primary = "99999999";
    std::copy(primary, primary + 8, extra.bytes.begin());
    std::memcpy(extra.bytes.data() + kKeys[1].offset, "Z999", 4);
    std::memcpy(extra.bytes.data() + kKeys[2].offset, "999999", 6);
    std::memset(extra.bytes.data() + kKeys[3].offset, 0xFF, 4);
    extra.sequence = {};
    if (const std::int16_t status = file.write(POVFS_ISAM_WRITE, extra.bytes); status != POVFS_OK) {
        v.problem = "write after recovery returned " + std::to_string(status);
        return v;
    }
    std::int16_t status = file.close();
    // The extra record must survive a close and an open; the open is tried only when the close
    // succeeds.
    if (status == POVFS_OK) status = file.open();
    if (status != POVFS_OK) {
        v.problem = "close and open after the extra write returned " + std::to_string(status);
        return v;
    }
    (*agreed)[keyOf(extra.bytes, 0)] = extra;
    std::vector<Bytes> probes = w.probes;
    probes.push_back(keyOf(extra.bytes, 0));
    // The limit grows by one for the extra record.
    const Snapshot after = takeSnapshot(file, probes, w.steps.size() + 1);
    std::uint32_t wrong = 0;
    const std::string problem = compare(after, *agreed, probes, wrong);
    v.wrongReads += wrong;
    if (!problem.empty()) {
        v.problem = "after one more write: " + problem;
        return v;
    }
    if (file.close() != POVFS_OK) {
        v.problem = "final close failed";
        return v;
    }
    // Matched only after the snapshot agreed, the extra write survived the reopen and the final
    // close succeeded.
    v.matched = true;
    return v;
}

// The first acknowledged request whose status is not the planned one ("" when none).
std::string unexpectedStatus(const Workload& w, const std::vector<std::int16_t>& statuses) {
    // Checks the reported statuses against the planned ones, up to whichever list is shorter.
    for (std::size_t i = 0; i < statuses.size() && i < w.steps.size(); ++i)
        if (statuses[i] != w.steps[i].expected)
            return "request " + std::to_string(i) + " (" + kindName(w.steps[i].kind) +
                   ") returned " + std::to_string(statuses[i]) + ", expected " +
                   std::to_string(w.steps[i].expected);
    return {};
}

}  // namespace

// olderVersion marks each fresh file as the older version before any run; the checks are the same
// for both.
CrashSuite runIndexedCrashes(const CrashOptions& options, const Scratch& scratch,
                             bool olderVersion) {
    CrashSuite suite;
    const Workload w = makeWorkload(options.seed);
    const std::string path = scratch.path("indexed.dat");
    // Each run starts from an empty scratch area and a newly created file; a failed create or mark
    // ends the program with status 2.
    auto prepare = [&] {
        scratch.empty();
        IsamFile file(path);
        if (const std::int16_t status = file.create(); status != POVFS_OK) {
            std::fprintf(stderr, "indexed create returned %d\n", status);
            std::exit(2);
        }
        if (olderVersion && !indexed::testing::markOlderVersion(path)) {
            std::fprintf(stderr, "could not mark %s as of the older version\n", path.c_str());
            std::exit(2);
        }
    };

    // The whole workload without a cut: it must agree with the model, and the check must
    // see the difference when the last change is left out of the model.
    prepare();
    // kCount only counts file changes, so this run gives the total the cut points are chosen from.
    const WorkloadRun whole = runWorkload({fi::Action::kCount, 0, 0}, false,
                                          [&](Reporter& r) { runSteps(path, w, r, false); });
    suite.operations = whole.operations;
    if (!whole.finished) {
        suite.selfCheck = "the workload without a cut did not finish: " + whole.ending;
        return suite;
    }
    if (std::string bad = unexpectedStatus(w, whole.statuses); !bad.empty()) {
        suite.selfCheck = "without a cut, " + bad;
        return suite;
    }
    // One past the last step that changes the file.
    std::size_t lastChange = w.steps.size();
    while (lastChange > 0 && !w.steps[lastChange - 1].changesFile()) --lastChange;
    // Must run before the full check, which adds the extra record to the file; the model it uses
    // leaves out the last change, so a sound check has to report a difference.
    const CheckRun without = runCheck([&] {
        IsamFile file(path);
        if (file.open() != POVFS_OK) return Verdict{false, 0, "open failed"};
        std::uint32_t wrong = 0;
        const Snapshot s = takeSnapshot(file, w.probes, w.steps.size());
        const std::string problem = compare(s, modelAfter(w, lastChange - 1), w.probes, wrong);
        return Verdict{problem.empty(), wrong, problem};
    });
    const CheckRun full = runCheck([&] { return checkFile(path, w, w.steps.size(), false); });
    if (full.crashed || !full.verdict.matched) {
        suite.selfCheck = "without a cut the file does not agree with the model: " +
                          (full.crashed ? full.ending : full.verdict.problem);
        return suite;
    }
    // A check that matches without the last change would accept a lost request, so the suite stops
    // there.
    if (without.crashed || without.verdict.matched) {
        suite.selfCheck = "the check does not notice a missing request";
        return suite;
    }

    for (CutMode mode : options.modes) {
        Figures f;
        f.name = std::string(olderVersion ? "indexed (older version), " : "indexed, ") +
                 cutModeName(mode);
        // Only the power-loss mode runs the workload with full sync.
        const bool syncFull = mode == CutMode::kPowerLoss;
        // With POVFS_SYNC=FULL the workload makes more file changes (its syncs): they are
        // counted in a run of their own, which must agree with the model as well.
        std::uint64_t operations = whole.operations;
        if (syncFull) {
            prepare();
            const WorkloadRun counted =
                runWorkload({fi::Action::kCount, 0, 0}, true,
                            [&](Reporter& r) { runSteps(path, w, r, false); });
            std::string problem = counted.finished ? unexpectedStatus(w, counted.statuses)
                                                   : "the workload ended: " + counted.ending;
            if (problem.empty()) {
                const CheckRun c =
                    runCheck([&] { return checkFile(path, w, w.steps.size(), false); });
                if (c.crashed || !c.verdict.matched)
                    problem = c.crashed ? "the check crashed: " + c.ending : c.verdict.problem;
            }
            if (!problem.empty()) {
                ++f.mismatches;
                f.examples.push_back("without a cut: " + problem);
            }
            // A counted run that did not finish keeps the earlier count.
            if (counted.finished) operations = counted.operations;
        }
        // The cut points are spaced by the stride over this mode's own count of file changes.
        const std::uint64_t stride = strideFor(options, operations);
        f.operations = operations;
        f.stride = stride;
        for (std::uint64_t at : cutPoints(operations, stride, options.seed)) {
            prepare();
            ++f.cutPoints;
            // Only in the full-disk mode does the workload stop at the failure and close the file
            // itself; the other modes are expected to be killed.
            const bool stopAtFailure = mode == CutMode::kDiskFull;
            const WorkloadRun run = runWorkload(planFor(mode, at), syncFull, [&](Reporter& r) {
                runSteps(path, w, r, stopAtFailure);
            });
            // Requests acknowledged, and whether the last one reported may or may not be
            // in the file: the one killed in flight.
            std::vector<std::int16_t> statuses = run.statuses;
            // When killed, the requests reported are the acknowledged ones and the next may be in
            // flight.
            std::size_t acknowledged = statuses.size();
            bool inFlight = true;
            if (stopAtFailure) {
                // In the full-disk mode the workload must finish after the injected failure, with
                // at least one request reported.
                if (!run.finished || !run.failureInjected || statuses.empty()) {
                    ++f.crashes;
                    f.addFailure(at, "the workload did not stop at the failure: " + run.ending);
                    continue;
                }
                // A request that failed is not in the file: it is undone with everything
                // it had begun to change.
                acknowledged = statuses.size() - 1;
                inFlight = false;
                // The failed request counts as acknowledged only if its status is still the
                // planned one. Example: 40 statuses, step 39 planned OK and reported OK: 40 are
                // acknowledged; otherwise 39.
                if (statuses.back() == w.steps[acknowledged].expected) ++acknowledged;
                // The last status is dropped, so the planned-status check below only covers the
                // requests before it.
                statuses.pop_back();
            } else if (!run.killed) {
                ++f.crashes;
                f.addFailure(at, "the workload was not cut: " + run.ending);
                continue;
            }
            if (std::string bad = unexpectedStatus(w, statuses); !bad.empty()) {
                ++f.mismatches;
                f.addFailure(at, "before the cut, " + bad);
                continue;
            }
            // Runs the check on its own so that a crash in it is counted rather than ending the
            // harness.
            const CheckRun check =
                runCheck([&] { return checkFile(path, w, acknowledged, inFlight); });
            if (check.crashed) {
                ++f.crashes;
                f.addFailure(at, "the check crashed (" + check.ending + ") after " +
                                     std::to_string(acknowledged) + " requests");
                continue;
            }
            // Wrong reads are summed over all cut points, whether the file matched or not.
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
