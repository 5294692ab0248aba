// Runs long seeded sequences of random requests through _povpIsam on a file with a primary
// key and three alternate keys (with and without duplicates, byte and number keys) and
// variable-length records, and checks every status, record, length and key against an
// in-memory model of the file and of each index's position, and the structure of every index
// with the tree check every few hundred requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "indexed/btree.h"
#include "indexed/isam_file_block.h"
#include "indexed/isam_test_support.h"
#include "indexed/older_file_checker.h"
#include "indexed/older_version_mark.h"
#include "povroqfs.h"

namespace {

using qel::filesys::indexed::IndexResult;
using enum IndexResult;
// Not a result of the index: the model lost its position, a fault of the test itself.
constexpr IndexResult kModelLost = static_cast<IndexResult>(-999);
namespace cond = qel::filesys::indexed::search_condition;
using qel::filesys::indexed::testing::checkOlderFile;
using qel::filesys::indexed::testing::indexFindings;
using qel::filesys::indexed::IsamFileBlock;

using Bytes = std::vector<std::uint8_t>;

// Layout of one key in the record: offset counts from zero (create passes offset + 1 to the
// library); type 0 compares the bytes in order, type 1 compares them as an unsigned 32-bit number
// in the machine's byte order.
struct KeyDef {
    std::uint16_t offset;
    std::uint16_t length;
    bool duplicates;
    std::uint8_t type;
};

// Key 0: 8 digits; key 1: 4 bytes, few values, duplicates; key 2: 6 bytes, many values,
// no duplicates; key 3: an unsigned number, few values, duplicates.
const KeyDef kKeys[] = {{0, 8, false, 0}, {8, 4, true, 0}, {12, 6, false, 0}, {18, 4, true, 1}};
// Must match the number of entries in kKeys; create sizes the description area and loops by it.
constexpr int kKeyCount = 4;
// The last key ends at byte 22 (offset 18 plus length 4), so the shortest record still holds every
// key; writes shorter than this are expected to fail with POVFS_RECORD_TOO_SHORT.
constexpr std::uint32_t kShortest = 22;
constexpr std::uint32_t kMaxLength = 120;
// Buffers of the read requests: the longest record of every variant fits.
constexpr std::uint32_t kBufferSize = 4096;

// One index entry of the model: the user key, the duplicate suffix and the data (the
// primary key of the record; for key 0 the primary key itself).
struct Entry {
    Bytes key;
    // Duplicate order within equal user keys: insert gives one more than the largest seq already
    // present for that key, so duplicates stay in the order they were written; it is always 0 in
    // indexes without duplicates.
    std::uint32_t seq = 0;
    Bytes primary;
};

// Position of a model index: kNone has none; kOn stands on `at`; kAfterDelete stands between `at`
// and the entry after it (next gives the following entry, previous gives `at`); kBeforeFirst
// stands before the first entry (next and current give the first, previous fails).
enum class State { kNone, kOn, kAfterDelete, kBeforeFirst };

struct ModelIndex {
    KeyDef def;
    // Kept sorted by less(), that is by user key and then seq.
    std::vector<Entry> entries;
    State state = State::kNone;
    Entry at;  // the entry of the position (kOn, kAfterDelete)

    // Type 1 keys are compared by numeric value, so 0x00000100 sorts after 0x000000FF even though
    // on a little-endian machine its first byte is smaller.
    int compareUser(const Bytes& a, const Bytes& b) const {
        if (def.type == 1) {
            std::uint32_t x, y;
            std::memcpy(&x, a.data(), 4);
            std::memcpy(&y, b.data(), 4);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        return std::memcmp(a.data(), b.data(), def.length);
    }
    bool less(const Entry& a, const Entry& b) const {
        int c = compareUser(a.key, b.key);
        return c < 0 || (c == 0 && a.seq < b.seq);
    }
    // Index of the positioned entry.
    std::ptrdiff_t indexOf(const Entry& e) const {
        // Finds the entry by user key and seq only, not by primary; -1 means the positioned entry
        // is gone from the model, which callers report as kModelLost.
        auto it = std::lower_bound(entries.begin(), entries.end(), e,
                                   [&](const Entry& x, const Entry& y) { return less(x, y); });
        if (it == entries.end() || compareUser(it->key, e.key) != 0 || it->seq != e.seq) return -1;
        return it - entries.begin();
    }
    // Linear scan for the first entry whose user key is not less than key; returns entries.size()
    // when all are smaller.
    std::size_t lowerUser(const Bytes& key) const {
        std::size_t i = 0;
        while (i < entries.size() && compareUser(entries[i].key, key) < 0) ++i;
        return i;
    }
    // Copies the entry, so the position survives later inserts and erases that shift positions in
    // the vector.
    void setOn(std::size_t i) {
        state = State::kOn;
        at = entries[i];
    }

    // Search with a condition (the search_condition bits).
    IndexResult search(const Bytes& key, int condition, bool& equalExists) {
        // Every failure leaves the index with no position. equalExists reports, for strict
        // conditions, that an equal key exists, and for conditions with kEqual, that a duplicate
        // follows the first equal entry.
        equalExists = false;
        if (entries.empty()) {
            state = State::kNone;
            return kNoMatch;
        }
        // pos is the first entry not less than key, so when no entry is equal, pos - 1 is the
        // largest smaller entry and pos the smallest greater one.
        std::size_t pos = lowerUser(key);
        const bool equal = pos < entries.size() && compareUser(entries[pos].key, key) == 0;
        auto fail = [&](IndexResult r) {
            state = State::kNone;
            return r;
        };
        // Example with entries A001, A001, A003 and key A002: kLess or kLessOrEqual lands on the
        // second A001, kGreater or kGreaterOrEqual on A003, and kEqual fails with kNoMatch.
        if (!equal) {
            if (!(condition & cond::kGreater)) {
                if (condition & cond::kLess) {
                    if (pos == 0) return fail(kNoPrevious);
                    setOn(pos - 1);
                    return kOk;
                }
                return fail(kNoMatch);
            }
            if (pos >= entries.size()) return fail(kNoMatch);
            setOn(pos);
            return kOk;
        }
        // A strict condition with an equal key present: kLess takes the entry before the first
        // equal one, kGreater skips every equal entry. With A001, A001, A003 and key A001,
        // kGreater lands on A003 and kLess fails with kNoPrevious.
        if (!(condition & cond::kEqual)) {
            equalExists = true;
            if (condition & cond::kLess) {
                if (pos == 0) return fail(kNoPrevious);
                setOn(pos - 1);
                return kOk;
            }
            std::size_t up = pos;
            while (up < entries.size() && compareUser(entries[up].key, key) == 0) ++up;
            if (up >= entries.size()) return fail(kNoMatch);
            setOn(up);
            return kOk;
        }
        // Any condition with kEqual stands on the first of the equal entries.
        if (def.duplicates && pos + 1 < entries.size() &&
            compareUser(entries[pos + 1].key, key) == 0)
            equalExists = true;
        setOn(pos);
        return kOk;
    }
    // An empty index gives kEndOfIndex and leaves the position as it was.
    IndexResult first() {
        if (entries.empty()) return kEndOfIndex;
        setOn(0);
        return kOk;
    }
    IndexResult last() {
        if (entries.empty()) return kEndOfIndex;
        setOn(entries.size() - 1);
        return kOk;
    }
    // Reading on from the last entry drops the position, so a further next gives kNoPosition
    // rather than kEndOfIndex.
    IndexResult next() {
        if (entries.empty()) return kEndOfIndex;
        if (state == State::kNone) return kNoPosition;
        if (state == State::kBeforeFirst) return first();
        std::ptrdiff_t i = indexOf(at);
        if (i < 0) return kModelLost;  // the model lost its position: a fault of the test
        if (std::size_t(i + 1) >= entries.size()) {
            state = State::kNone;
            return kEndOfIndex;
        }
        setOn(std::size_t(i + 1));
        return kOk;
    }
    IndexResult previous() {
        if (entries.empty()) return kEndOfIndex;
        if (state == State::kNone) return kNoPosition;
        if (state == State::kBeforeFirst) return kNoPrevious;
        std::ptrdiff_t i = indexOf(at);
        if (i < 0) return kModelLost;
        // After a delete the entry before the gap is `at` itself, so previous returns it without
        // moving back.
        if (state == State::kAfterDelete) {
            setOn(std::size_t(i));
            return kOk;
        }
        if (i == 0) {  // off the front: the next read in order gives the first entry
            state = State::kBeforeFirst;
            return kNoPrevious;
        }
        setOn(std::size_t(i - 1));
        return kOk;
    }
    // In kAfterDelete, current returns `at`, the entry before the gap.
    IndexResult current() {
        if (entries.empty()) return kEndOfIndex;
        if (state == State::kNone) return kNoPosition;
        if (state == State::kBeforeFirst) return first();
        std::ptrdiff_t i = indexOf(at);
        if (i < 0) return kModelLost;
        setOn(std::size_t(i));
        return kOk;
    }
    // Among the entries equal to key, stands on the one whose data is primary; on failure the
    // position is dropped.
    IndexResult findExact(const Bytes& key, const Bytes& primary) {
        std::size_t i = lowerUser(key);
        for (; i < entries.size() && compareUser(entries[i].key, key) == 0; ++i) {
            if (entries[i].primary == primary) {
                setOn(i);
                return kOk;
            }
        }
        state = State::kNone;
        return kNoMatchExact;
    }
    // True only in duplicate indexes, when the positioned entry (or, after a delete, the entry
    // before the gap) is followed by one with the same user key.
    bool duplicatesFollow() const {
        if (!def.duplicates || (state != State::kOn && state != State::kAfterDelete)) return false;
        std::ptrdiff_t i = indexOf(at);
        return i >= 0 && std::size_t(i + 1) < entries.size() &&
               compareUser(entries[std::size_t(i + 1)].key, at.key) == 0;
    }
    // Inserts and positions on the new entry; returns whether an equal key existed.
    bool insert(const Bytes& key, const Bytes& primary) {
        Entry e{key, 0, primary};
        // dup stays false in indexes without duplicates; callers rule out an equal key there
        // first, since this inserts it regardless.
        bool dup = false;
        if (def.duplicates) {
            for (const Entry& x : entries)
                if (compareUser(x.key, key) == 0) {
                    e.seq = std::max(e.seq, x.seq + 1);
                    dup = true;
                }
        }
        // The new entry lands after every equal key, because its seq is larger than any of theirs.
        auto it = std::lower_bound(entries.begin(), entries.end(), e,
                                   [&](const Entry& x, const Entry& y) { return less(x, y); });
        entries.insert(it, e);
        state = State::kOn;
        at = e;
        return dup;
    }
    // Precondition: `at` is still in entries. Example: with entries a, b, c and b removed, `at`
    // becomes a in kAfterDelete, so next gives c and previous gives a; removing the first entry
    // leaves kBeforeFirst instead.
    void deleteCurrent() {
        std::ptrdiff_t i = indexOf(at);
        entries.erase(entries.begin() + i);
        if (i == 0) {
            state = State::kBeforeFirst;
        } else {
            state = State::kAfterDelete;
            at = entries[std::size_t(i - 1)];
        }
    }
    // A rewrite moves the entry (oldKey, primary) to newKey. Where the reader stands then:
    //   before the first entry:  still before the first entry;
    //   nowhere:                 on the moved entry, at its new place;
    //   on another entry:        on that entry;
    //   between another entry and the next: between it and its new next one, on it when it
    //                            is now last;
    //   on the moved entry:      just before the entry that followed it, or on the last entry
    //                            when none followed.
    void move(const Bytes& oldKey, const Bytes& newKey, const Bytes& primary) {
        // Saved before the model changes, since findExact, deleteCurrent and insert all overwrite
        // state and at.
        const State before = state;
        const Entry kept = at;
        // Matched by key and primary. A reader in the gap just after the moved entry also counts
        // as on it, and ends just before the same follower.
        const bool onMoved = (before == State::kOn || before == State::kAfterDelete) &&
                             kept.key == oldKey && kept.primary == primary;
        std::optional<Entry> follower;
        if (onMoved) {
            const std::size_t i = std::size_t(indexOf(kept));
            // The follower is kept as a copy; its key and seq do not change, so indexOf finds it
            // again after the move.
            if (i + 1 < entries.size()) follower = entries[i + 1];
        }
        // Takes the entry out and reinserts it under newKey; in a duplicate index its seq becomes
        // one past the largest among newKey's entries.
        findExact(oldKey, primary);
        deleteCurrent();
        insert(newKey, primary);  // on the moved entry
        if (before == State::kBeforeFirst) {
            state = State::kBeforeFirst;
        } else if (before == State::kNone) {
            // stays on the moved entry
        } else if (onMoved) {
            if (follower) {
                setOn(std::size_t(indexOf(*follower)));
                // Puts the reader in the gap before the follower: after its new predecessor, or
                // before the first entry.
                positionBeforeCurrent();
            } else {
                // With no follower the reader ends on the last entry, which may now be the moved
                // entry itself.
                setOn(entries.size() - 1);
            }
        } else {
            // The kept entry is not the moved one, so it is still present with its seq; a gap
            // after it stays a gap unless the entry is now last, in which case the reader stands
            // on it.
            const std::size_t i = std::size_t(indexOf(kept));
            setOn(i);
            if (before == State::kAfterDelete && i + 1 < entries.size())
                state = State::kAfterDelete;
        }
    }
    // The same placement deleteCurrent leaves, without removing anything.
    void positionBeforeCurrent() {
        std::ptrdiff_t i = indexOf(at);
        if (i == 0) {
            state = State::kBeforeFirst;
        } else {
            state = State::kAfterDelete;
            at = entries[std::size_t(i - 1)];
        }
    }
};

// Expected library status for a model result. kEndOfIndex and kNoPrevious both read as end of
// file; anything else, kModelLost included, maps to POVFS_IO_ERROR.
int mapResult(IndexResult r) {
    switch (r) {
        case kOk:
            return POVFS_OK;
        case kNoMatchExact:
        case kNoMatch:
            return POVFS_NO_RECORD;
        case kNoPosition:
            return POVFS_NO_CURRENT_RECORD;
        case kEndOfIndex:
        case kNoPrevious:
            return POVFS_END_OF_FILE;
        case kDuplicate:
            return POVFS_DUPLICATE_KEY;
        default:
            return POVFS_IO_ERROR;
    }
}

// The whole file as the model sees it.
struct Model {
    // Ordered by primary key bytes, which for the eight-digit keys is numeric order.
    std::map<Bytes, Bytes> records;  // primary key -> record
    std::vector<ModelIndex> indexes;
    // The index that the last read used; delete goes through this index's position.
    std::uint32_t keyOfReference = 0;

    Model() {
        // One model index per kKeys entry, in the same order, so model index k is key number k of
        // the file.
        for (const KeyDef& d : kKeys) indexes.push_back(ModelIndex{d, {}, State::kNone, {}});
    }
    // Assumes the record is at least kShortest bytes long.
    static Bytes keyOf(const Bytes& record, int k) {
        return Bytes(record.begin() + kKeys[k].offset,
                     record.begin() + kKeys[k].offset + kKeys[k].length);
    }
    void reopen() {
        for (auto& x : indexes) x.state = State::kNone;
        keyOfReference = 0;
    }
    // The record behind an entry of index k; for k != 0 index 0 is positioned on it.
    const Bytes& behind(int k, const Entry& e) {
        // Reading through an alternate key also moves the modeled primary position onto the record
        // read.
        if (k != 0) {
            bool eq;
            indexes[0].search(e.primary, cond::kEqual, eq);
        }
        return records.at(e.primary);
    }
};

class IsamFile {
  public:
    IsamFile(std::string path, std::uint32_t maxLength) : path_(std::move(path)), maxLength_(maxLength) {}
    // option carries the key number for keyed requests.
    int call(int request, void* data, std::uint32_t* length, void* key, int option) {
        return _povpIsam(std::int16_t(request), &handle_, data, length, static_cast<char*>(key),
                         std::uint8_t(option));
    }
    int create() {
        // Create takes the attributes followed by one key description per key, packed in one
        // buffer passed as data, with the path in the key argument.
        std::vector<std::uint8_t> raw(sizeof(FileAttributes) + kKeyCount * sizeof(KeyDescription));
        FileAttributes a{};
        a.minRecordLength = kShortest;
        a.maxRecordLength = maxLength_;
        a.numberOfKeys = kKeyCount;
        std::memcpy(raw.data(), &a, sizeof a);
        for (int k = 0; k < kKeyCount; ++k) {
            KeyDescription d{};
            // The library counts key positions from one.
            d.position = std::uint16_t(kKeys[k].offset + 1);
            d.length = kKeys[k].length;
            d.flags = kKeys[k].duplicates ? POVFS_KEY_DUPLICATES : 0;
            d.type = kKeys[k].type;
            std::memcpy(raw.data() + sizeof a + k * sizeof d, &d, sizeof d);
        }
        std::uint32_t ignored = 0;
        return _povpIsam(POVFS_ISAM_CREATE, nullptr, raw.data(), &ignored,
                         const_cast<char*>(path_.c_str()), 0);
    }
    // A new empty file of the older version: what create makes, under the older version
    // word (the indexes have no pages yet; the first open makes them by the older rules).
    int createOlder() {
        if (int st = create()) return st;
        // A failed marking gives -1, a nonzero status like any failed create.
        return qel::filesys::indexed::testing::markOlderVersion(path_) ? 0 : -1;
    }
    int open() {
        const int st = _povpIsam(POVFS_ISAM_OPEN, &handle_, nullptr, nullptr,
                                 const_cast<char*>(path_.c_str()), POVFS_OPEN_INPUT_OUTPUT);
        // The budget is applied at every successful open, so it also holds after each reopen in
        // the test.
        if (st == POVFS_OK && heldPageBudget_ != 0)
            static_cast<IsamFileBlock*>(handle_)->heldPages.setBudget(heldPageBudget_);
        return st;
    }
    // Evicted index pages held back from the file: at most this many bytes from the next
    // open on (0: the library's default).
    void holdAtMost(std::size_t bytes) { heldPageBudget_ = bytes; }
    int close() { return call(POVFS_ISAM_CLOSE, nullptr, nullptr, nullptr, 0); }
    // The tree check of every index of the open file; their findings, one a line.
    std::string checkIndexes() const { return indexFindings(handle_); }
    ~IsamFile() {
        if (handle_) close();
    }

  private:
    std::string path_;
    std::uint32_t maxLength_;
    void* handle_ = nullptr;
    std::size_t heldPageBudget_ = 0;
};

// One run of the model: its seed, and the file it runs on.
struct Variant {
    unsigned seed;
    bool older;              // a file of the older version (records in record pages)
    std::uint32_t maxLength;  // the longest record written
};

// Gives names such as CurrentMax120Seed42 and OlderMax2500Seed5.
std::string variantName(const ::testing::TestParamInfo<Variant>& info) {
    return std::string(info.param.older ? "Older" : "Current") + "Max" +
           std::to_string(info.param.maxLength) + "Seed" + std::to_string(info.param.seed);
}

class ModelTest : public ::testing::TestWithParam<Variant> {};

TEST_P(ModelTest, RandomRequestsAgreeWithTheModel) {
    const unsigned seed = GetParam().seed;
    const std::uint32_t maxLength = GetParam().maxLength;
    // The same seed replays the same sequence of requests, so a failing operation number can be
    // reproduced.
    std::mt19937 rng(seed);
    // A value from 0 to n - 1.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };

    // The name holds the process id, seed and longest length, so variants and parallel runs use
    // separate files.
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("isam_model_" + std::to_string(::getpid()) + "_" + std::to_string(seed) + "_" +
          std::to_string(maxLength) + ".dat"))
            .string();
    IsamFile file(path, maxLength);
    // Odd seeds hold back two evicted index pages at most, so that pages go to the file
    // and come back from it all the time; even seeds keep them until the close.
    if (seed % 2 == 1) file.holdAtMost(2 * 4096);
    ASSERT_EQ(GetParam().older ? file.createOlder() : file.create(), 0);
    ASSERT_EQ(file.open(), 0);
    Model m;

    // Eight digits from 00000000 to 00003999; a few thousand values keep writes of taken keys
    // frequent.
    auto primaryValue = [&]() {
        char s[9];
        std::snprintf(s, sizeof s, "%08d", pick(4000));
        return Bytes(s, s + 8);
    };
    auto keyValue = [&](int k) -> Bytes {
        Bytes v(kKeys[k].length);
        if (k == 0) return primaryValue();
        if (k == 1) {
            char s[5];
            // Forty values, A000 to A039, so duplicate index 1 grows long runs of equal keys.
            std::snprintf(s, sizeof s, "A%03d", pick(40));
            std::memcpy(v.data(), s, 4);
        } else if (k == 2) {
            char s[7];
            // Six thousand values in a unique key, so some writes and rewrites meet a taken key
            // and expect POVFS_DUPLICATE_KEY.
            std::snprintf(s, sizeof s, "%06d", pick(6000));
            std::memcpy(v.data(), s, 6);
        } else {
            // All four bytes equal n; for example n = 5 gives 0x05050505. The value order
            // therefore follows n whatever the byte order.
            std::uint32_t n = std::uint32_t(pick(60)) * 0x01010101u;  // every byte matters
            std::memcpy(v.data(), &n, 4);
        }
        return v;
    };
    auto makeRecord = [&](const Bytes& primary) {
        // Lengths run from kShortest to maxLength inclusive; with maxLength 120 that is 99
        // lengths, from 22 to 120.
        Bytes r(kShortest + std::uint32_t(pick(int(maxLength - kShortest + 1))));
        // The filler is lowercase letters; the keys are then copied over their places.
        for (auto& c : r) c = std::uint8_t('a' + pick(26));
        std::copy(primary.begin(), primary.end(), r.begin());
        for (int k = 1; k < kKeyCount; ++k) {
            Bytes v = keyValue(k);
            std::copy(v.begin(), v.end(), r.begin() + kKeys[k].offset);
        }
        return r;
    };
    // An existing primary key, when there is one.
    auto existingPrimary = [&]() -> std::optional<Bytes> {
        if (m.records.empty()) return std::nullopt;
        auto it = m.records.begin();
        // Half the time one of the first 64 records, otherwise the first record at or after a
        // random primary key, taking the first record when there is none.
        std::advance(it, pick(int(std::min<std::size_t>(m.records.size(), 64))));
        if (pick(2)) {
            it = m.records.lower_bound(primaryValue());
            if (it == m.records.end()) it = m.records.begin();
        }
        return it->first;
    };

    Bytes buffer(kBufferSize), keyArea(256);
    int writes = 0, rewrites = 0, deletes = 0, reads = 0;
    const int operations = 20000;
    for (int op = 0; op < operations; ++op) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " operation " + std::to_string(op));
        // Tree check after operations 299, 599 and so on; each finding is a line, so an empty
        // string means no findings.
        if (op % 300 == 299) {
            ASSERT_EQ(file.checkIndexes(), "");
        }
        // Shares per thousand: 300 writes, 120 rewrites, 100 deletes, 160 condition reads, 310
        // ordered reads, 5 exact positionings, 3 attribute reads and 2 reopens.
        const int choice = pick(1000);
        if (choice < 300) {  // write
            Bytes primary =
                pick(4) == 0 && !m.records.empty() ? *existingPrimary() : primaryValue();
            Bytes rec = makeRecord(primary);
            // One write in a hundred is cut to 19 to 21 bytes, below the shortest length; the
            // model is left unchanged.
            if (pick(100) == 0) rec.resize(kShortest - 1 - std::size_t(pick(3)));
            const int k = pick(kKeyCount);
            std::uint32_t len = std::uint32_t(rec.size());
            // Filled with 0xEE so that the check below sees whether the key was actually written
            // back.
            std::fill(keyArea.begin(), keyArea.end(), 0xEE);
            const int st = file.call(POVFS_ISAM_WRITE, rec.data(), &len, keyArea.data(), k);
            int expect;
            bool dup = false;
            if (rec.size() < kShortest) {
                expect = POVFS_RECORD_TOO_SHORT;
            } else {
                bool eq;
                // A strict less-than search sets eq exactly when the primary key exists. It also
                // moves index 0's modeled position, which insert sets again on success.
                m.indexes[0].search(primary, cond::kLess, eq);
                expect = eq ? POVFS_DUPLICATE_KEY : POVFS_OK;
                // The loop skips duplicate indexes and stops at the first clash, leaving the model
                // unchanged on a clash.
                for (int i = 1; i < kKeyCount && expect == 0; ++i) {
                    if (kKeys[i].duplicates) continue;
                    if (m.indexes[i].search(Model::keyOf(rec, i), cond::kEqual, eq) == kOk)
                        expect = POVFS_DUPLICATE_KEY;
                }
                if (expect == 0) {
                    // Each insert positions that index on the new entry. A clash in any duplicate
                    // index turns the status into POVFS_DUPLICATE_ALTERNATE, which still counts as
                    // a successful write.
                    for (int i = 1; i < kKeyCount; ++i)
                        dup = m.indexes[i].insert(Model::keyOf(rec, i), primary) || dup;
                    m.indexes[0].insert(primary, primary);
                    m.records[primary] = rec;
                    if (dup) expect = POVFS_DUPLICATE_ALTERNATE;
                }
            }
            ASSERT_EQ(st, expect) << "write";
            if (expect == POVFS_OK || expect == POVFS_DUPLICATE_ALTERNATE) {
                ++writes;
                // After a successful write, the key area holds key k of the written record.
                ASSERT_EQ(
                    0, std::memcmp(keyArea.data(), rec.data() + kKeys[k].offset, kKeys[k].length));
            }
        } else if (choice < 420) {  // rewrite
            const int k = pick(kKeyCount);
            ModelIndex& ix = m.indexes[k];
            // The rewrite goes through index k's current position.
            IndexResult r = ix.current();
            ASSERT_NE(r, kModelLost);
            Bytes rec;
            int expect = 0;
            Bytes primary;
            if (r != kOk) {
                // An empty index is expected as POVFS_NO_RECORD here rather than end of file; a
                // random record is sent anyway, to see that it is refused.
                expect = r == kEndOfIndex ? POVFS_NO_RECORD : mapResult(r);
                auto p = existingPrimary();
                rec = makeRecord(p ? *p : primaryValue());
            } else {
                primary = ix.at.primary;
                if (k != 0) {
                    bool eq;
                    // Moves the modeled primary position onto the record, as behind does for
                    // reads.
                    m.indexes[0].search(primary, cond::kEqual, eq);
                }
                rec = makeRecord(primary);
                // One rewrite in twenty carries another primary key and is expected to be refused
                // with POVFS_NO_CURRENT_RECORD; a random key that happens to match goes through as
                // a normal rewrite.
                if (pick(20) == 0) {
                    rec = makeRecord(primaryValue());
                    if (Model::keyOf(rec, 0) != primary) expect = POVFS_NO_CURRENT_RECORD;
                }
                // Occasionally keep some alternate keys of the old record.
                const Bytes& old = m.records.at(primary);
                // Each alternate key keeps its old value with even odds, so rewrites that change
                // none, some or all keys all occur.
                for (int i = 1; i < kKeyCount; ++i)
                    if (pick(2))
                        std::copy(old.begin() + kKeys[i].offset,
                                  old.begin() + kKeys[i].offset + kKeys[i].length,
                                  rec.begin() + kKeys[i].offset);
            }
            std::uint32_t len = std::uint32_t(rec.size());
            const int st = file.call(POVFS_ISAM_REWRITE, rec.data(), &len, keyArea.data(), k);
            if (expect == 0) {
                const Bytes old = m.records.at(primary);
                std::vector<bool> changed(kKeyCount, false);
                for (int i = 1; i < kKeyCount; ++i)
                    changed[std::size_t(i)] = Model::keyOf(rec, i) != Model::keyOf(old, i);
                for (int i = 1; i < kKeyCount && expect == 0; ++i) {
                    // Only changed keys of indexes without duplicates can clash; rewrites never
                    // expect POVFS_DUPLICATE_ALTERNATE.
                    if (!changed[std::size_t(i)] || kKeys[i].duplicates) continue;
                    bool eq;
                    const IndexResult found =
                        m.indexes[i].search(Model::keyOf(rec, i), cond::kEqual, eq);
                    // Searching the old key puts the index back on the record's own entry, undoing
                    // the position the probe left.
                    m.indexes[i].search(Model::keyOf(old, i), cond::kEqual, eq);
                    if (found == kOk) expect = POVFS_DUPLICATE_KEY;
                }
                if (expect == 0) {
                    // move keeps every reader's place as its comment describes. The primary index
                    // is not touched, since the primary key is the same.
                    for (int i = 1; i < kKeyCount; ++i)
                        if (changed[std::size_t(i)])
                            m.indexes[i].move(Model::keyOf(old, i), Model::keyOf(rec, i), primary);
                    m.records[primary] = rec;
                }
            }
            ASSERT_EQ(st, expect) << "rewrite by key " << k;
            // Only status 0 counts as a rewrite; the key area then holds key k of the new record.
            if (st == 0) {
                ++rewrites;
                ASSERT_EQ(
                    0, std::memcmp(keyArea.data(), rec.data() + kKeys[k].offset, kKeys[k].length));
            }
        } else if (choice < 520) {  // delete
            // The delete takes the record at the position of the index the last read used.
            const int r = int(m.keyOfReference);
            ModelIndex& ix = m.indexes[std::size_t(r)];
            IndexResult res = ix.current();
            ASSERT_NE(res, kModelLost);
            // Failures map directly; unlike rewrite, an empty index is expected as end of file.
            int expect = mapResult(res);
            if (res == kOk) {
                const Bytes primary = ix.at.primary;
                if (r != 0) {
                    bool eq;
                    m.indexes[0].search(primary, cond::kEqual, eq);
                }
                const Bytes old = m.records.at(primary);
                // Each alternate entry is found by key and primary and removed. This leaves every
                // index, not only the one of reference, in the gap where the record's entry was.
                for (int i = 1; i < kKeyCount; ++i) {
                    m.indexes[i].findExact(Model::keyOf(old, i), primary);
                    m.indexes[i].deleteCurrent();
                }
                m.indexes[0].findExact(primary, primary);
                m.indexes[0].deleteCurrent();
                m.records.erase(primary);
            }
            // No data, length or key: the record comes from the position alone.
            const int st = file.call(POVFS_ISAM_DELETE, nullptr, nullptr, nullptr, 0);
            ASSERT_EQ(st, expect) << "delete by key " << r;
            if (st == 0) ++deletes;
        } else if (choice < 680) {  // read or start with a condition
            const int k = pick(kKeyCount);
            struct ConditionRead {
                int code, condition;
            };
            // Each read code paired with the condition bits the model searches with.
            const ConditionRead kinds[] = {{POVFS_ISAM_READ_EQUAL, cond::kEqual},
                                           {POVFS_ISAM_READ_GREATER, cond::kGreater},
                                           {POVFS_ISAM_READ_GREATER_EQUAL, cond::kGreaterOrEqual},
                                           {POVFS_ISAM_READ_LESS_EQUAL, cond::kLessOrEqual},
                                           {POVFS_ISAM_READ_LESS, cond::kLess}};
            const ConditionRead chosen = kinds[pick(5)];
            const int code = chosen.code, condition = chosen.condition;
            Bytes key = keyValue(k);
            // Half the time the key of an existing record, so equal keys are hit often.
            if (pick(2) && !m.records.empty())
                key = Model::keyOf(m.records.at(*existingPrimary()), k);
            std::copy(key.begin(), key.end(), keyArea.begin());
            // About one read in five passes size 0, about one in six size 10, and the rest the
            // whole buffer.
            const std::uint32_t size = pick(5) == 0 ? 0 : pick(5) == 0 ? 10 : kBufferSize;
            std::uint32_t len = size;
            // 0xCC marks bytes the read must leave untouched.
            std::fill(buffer.begin(), buffer.end(), 0xCC);
            const int st = file.call(code, buffer.data(), &len, keyArea.data(), k);
            bool eq = false;
            ModelIndex& ix = m.indexes[std::size_t(k)];
            const IndexResult r = ix.search(key, condition, eq);
            // Set even when the read fails; a later delete goes through this index.
            m.keyOfReference = std::uint32_t(k);
            int expect = mapResult(r);
            // For strict conditions eq only means that an equal key exists. The duplicate status
            // is therefore expected only for conditions with kEqual, in indexes with duplicates,
            // when another equal entry follows.
            if (r == kOk && (condition & cond::kEqual) && eq && kKeys[k].duplicates)
                expect = POVFS_DUPLICATE_ALTERNATE;
            ASSERT_EQ(st, expect) << "read with condition " << code << " on key " << k;
            if (r == kOk) {
                ++reads;
                const Entry e = ix.at;
                // An equal read returns the given key; other reads return the key of the entry
                // found.
                ASSERT_EQ(0, std::memcmp(keyArea.data(),
                                         code == POVFS_ISAM_READ_EQUAL ? key.data() : e.key.data(),
                                         kKeys[k].length));
                if (size != 0) {
                    const Bytes& rec = m.behind(k, e);
                    // len reports the full record length even when the buffer is shorter. Only the
                    // bytes that fit are compared, and the byte after them must be untouched: size
                    // 10 and a 57-byte record give len 57, bytes 0 to 9 compared, and buffer[10]
                    // still 0xCC.
                    ASSERT_EQ(len, rec.size());
                    ASSERT_EQ(0, std::memcmp(buffer.data(), rec.data(), std::min(size, len)));
                    ASSERT_EQ(buffer[std::min(size, len)], 0xCC);
                } else {
                    // With size 0, nothing may be written.
                    ASSERT_EQ(buffer[0], 0xCC);
                }
            }
        } else if (choice < 990) {  // read in key order
            const int k = pick(kKeyCount);
            // Relies on the five order codes following POVFS_ISAM_READ_FIRST consecutively; the
            // chain below takes any code it does not name as previous.
            const int code = POVFS_ISAM_READ_FIRST + pick(5);
            // One read in eight passes size 0.
            const std::uint32_t size = pick(8) == 0 ? 0 : kBufferSize;
            std::uint32_t len = size;
            const int st = file.call(code, buffer.data(), &len, keyArea.data(), k);
            ModelIndex& ix = m.indexes[std::size_t(k)];
            IndexResult r = code == POVFS_ISAM_READ_FIRST     ? ix.first()
                            : code == POVFS_ISAM_READ_LAST    ? ix.last()
                            : code == POVFS_ISAM_READ_NEXT    ? ix.next()
                            : code == POVFS_ISAM_READ_CURRENT ? ix.current()
                                                              : ix.previous();
            ASSERT_NE(r, kModelLost);
            m.keyOfReference = std::uint32_t(k);
            int expect = mapResult(r);
            // Primary keys never repeat, so the duplicate status is expected only through
            // alternate keys.
            if (r == kOk && k != 0 && ix.duplicatesFollow()) expect = POVFS_DUPLICATE_ALTERNATE;
            ASSERT_EQ(st, expect) << "read " << code << " on key " << k;
            if (r == kOk) {
                ++reads;
                const Entry e = ix.at;
                ASSERT_EQ(0, std::memcmp(keyArea.data(), e.key.data(), kKeys[k].length));
                if (size != 0) {
                    const Bytes& rec = m.behind(k, e);
                    ASSERT_EQ(len, rec.size());
                    // The buffer holds any record, so the whole length is compared.
                    ASSERT_EQ(0, std::memcmp(buffer.data(), rec.data(), len));
                }
            }
        } else if (choice < 995) {  // position on one exact entry
            const int k = pick(kKeyCount);
            Bytes rec = makeRecord(primaryValue());
            if (!m.records.empty()) rec = m.records.at(*existingPrimary());
            // Mostly an existing record, but one time in four a random one, which usually has no
            // exact entry.
            if (pick(4) == 0) rec = makeRecord(primaryValue());
            const Bytes key = Model::keyOf(rec, k);
            std::copy(key.begin(), key.end(), keyArea.begin());
            std::copy(rec.begin(), rec.end(), buffer.begin());
            std::uint32_t len = kBufferSize;
            const int st =
                file.call(POVFS_ISAM_POSITION_EXACT, buffer.data(), &len, keyArea.data(), k);
            ModelIndex& ix = m.indexes[std::size_t(k)];
            bool eq;
            // Through the primary key an equal search suffices. Through an alternate key the entry
            // must also carry the record's primary key, so an equal key belonging to another
            // record gives kNoMatchExact, expected as POVFS_NO_RECORD.
            const IndexResult r =
                k == 0 ? ix.search(key, cond::kEqual, eq) : ix.findExact(key, Model::keyOf(rec, 0));
            m.keyOfReference = std::uint32_t(k);
            ASSERT_EQ(st, mapResult(r)) << "position exact on key " << k;
            if (r == kOk) {
                const Bytes& found = m.behind(k, ix.at);
                ASSERT_EQ(len, found.size());
                ASSERT_EQ(0, std::memcmp(buffer.data(), found.data(), len));
            }
        } else if (choice < 998) {  // get attributes
            // Room for the attributes and eight bytes per key; only the record count is checked.
            std::vector<std::uint8_t> raw(sizeof(FileAttributes) + 8 * kKeyCount);
            std::uint32_t len = std::uint32_t(raw.size());
            ASSERT_EQ(file.call(POVFS_ISAM_GET_ATTRIBUTES, raw.data(), &len, keyArea.data(), 0), 0);
            FileAttributes a;
            std::memcpy(&a, raw.data(), sizeof a);
            ASSERT_EQ(a.recordCount, m.records.size());
        } else {  // close and open again
            ASSERT_EQ(file.close(), 0);
            if (GetParam().older) {
                // The older-version file is checked by its own rules while it is closed.
                ASSERT_EQ(checkOlderFile(path), "");
            }
            ASSERT_EQ(file.open(), 0);
            // A reopen drops every position and resets the index of reference to 0.
            m.reopen();
        }
    }
    // Every record once more, in every key's order, both ways.
    for (int k = 0; k < kKeyCount; ++k) {
        for (int code : {POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_LAST}) {
            SCOPED_TRACE("final scan, key " + std::to_string(k) + " from " + std::to_string(code));
            std::size_t seen = 0;
            std::uint32_t len = kBufferSize;
            int st = file.call(code, buffer.data(), &len, keyArea.data(), k);
            ModelIndex& ix = m.indexes[std::size_t(k)];
            const bool forward = code == POVFS_ISAM_READ_FIRST;
            std::size_t i = forward ? 0 : ix.entries.size() - 1;
            // POVFS_DUPLICATE_ALTERNATE is a successful read too, and the scan continues past it.
            while (st == POVFS_OK || st == POVFS_DUPLICATE_ALTERNATE) {
                // Guards the model lookup below against more records than the model holds.
                ASSERT_LT(seen, ix.entries.size());
                const Bytes& rec = m.records.at(ix.entries[i].primary);
                ASSERT_EQ(len, rec.size());
                ASSERT_EQ(0, std::memcmp(buffer.data(), rec.data(), len));
                ++seen;
                i = forward ? i + 1 : i - 1;
                len = kBufferSize;
                st = file.call(forward ? POVFS_ISAM_READ_NEXT : POVFS_ISAM_READ_PREVIOUS,
                               buffer.data(), &len, keyArea.data(), k);
            }
            // The scan must end with end of file, after exactly as many records as the model's
            // index holds.
            ASSERT_EQ(st, POVFS_END_OF_FILE);
            ASSERT_EQ(seen, ix.entries.size());
        }
    }
    ASSERT_EQ(file.checkIndexes(), "");
    // Each kind of change and read happened at least once.
    EXPECT_GT(writes, 0);
    EXPECT_GT(rewrites, 0);
    EXPECT_GT(deletes, 0);
    EXPECT_GT(reads, 0);
    ASSERT_EQ(file.close(), 0);
    if (GetParam().older) {
        ASSERT_EQ(checkOlderFile(path), "");
    }
    std::filesystem::remove(path);
}

// Each suite mixes odd and even seeds, so both the held-page budget and the default are covered.
INSTANTIATE_TEST_SUITE_P(Current, ModelTest,
                         ::testing::Values(Variant{1, false, kMaxLength}, Variant{7, false, kMaxLength},
                                           Variant{42, false, kMaxLength},
                                           Variant{1234, false, kMaxLength},
                                           Variant{99991, false, kMaxLength}),
                         variantName);
// Small records (dozens to a page) and large ones (a few to a page, some longer than half a
// page), so that record pages split, merge and rebalance thousands of times.
INSTANTIATE_TEST_SUITE_P(Older, ModelTest,
                         ::testing::Values(Variant{3, true, kMaxLength}, Variant{8, true, kMaxLength},
                                           Variant{5, true, 2500}, Variant{12, true, 1200},
                                           Variant{21, true, 400}),
                         variantName);

}  // namespace
