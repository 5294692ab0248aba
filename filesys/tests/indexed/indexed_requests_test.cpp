// Record requests of indexed files through _povpIsam: the statuses of the edge cases, and
// the behaviours the library mends (duplicate order after a delete, read order across a
// rewrite that moves the current entry, exact positioning by primary key).
#include <gtest/gtest.h>

#include <fstream>

#include "indexed/indexed_format.h"
#include "indexed/isam_test_support.h"

namespace qel::filesys::indexed::testing {
namespace {

// Records "PPPP AAA NN tail": primary key at 1 (4 bytes), alternate key 1 at 6 (3 bytes,
// duplicates), alternate key 2 at 10 (2 bytes, unique).
class IsamRequestsTest : public IsamTest {
  protected:
    void SetUp() override {
        IsamTest::SetUp();
        ASSERT_EQ(create("f", 11, 100, {{1, 4}, {6, 3, true}, {10, 2}}), 0);
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h_), 0);
    }
    void put(const std::vector<std::string>& records) {
        for (const auto& r : records) ASSERT_LE(write(h_, r), POVFS_DUPLICATE_ALTERNATE) << r;
    }
    // Primary keys met reading key k from `start` with `step` until the end.
    std::string scan(int k, int start, int step) {
        std::string keys;
        for (Result r = read(h_, start, k); r.status == 0 || r.status == 12; r = read(h_, step, k))
            keys += r.record.substr(0, 4) + " ";
        return keys;
    }
    void* h_ = nullptr;
};

TEST_F(IsamRequestsTest, ReadsWithEveryCondition) {
    put({"0010 AAA 01", "0020 BBB 02", "0030 BBB 03", "0040 CCC 04"});
    struct Case {
        int request;
        int key;
        std::string value;
        int status;
        std::string record;  // primary key of the record read
        std::string keyOut;
    };
    const Case cases[] = {
        {POVFS_ISAM_READ_EQUAL, 0, "0020", 0, "0020", "0020"},
        {POVFS_ISAM_READ_EQUAL, 0, "0025", POVFS_NO_RECORD, "", ""},
        {POVFS_ISAM_READ_GREATER, 0, "0020", 0, "0030", "0030"},
        {POVFS_ISAM_READ_GREATER, 0, "0040", POVFS_NO_RECORD, "", ""},
        {POVFS_ISAM_READ_GREATER_EQUAL, 0, "0025", 0, "0030", "0030"},
        {POVFS_ISAM_READ_LESS_EQUAL, 0, "0025", 0, "0020", "0020"},
        {POVFS_ISAM_READ_LESS, 0, "0020", 0, "0010", "0010"},
        {POVFS_ISAM_READ_LESS, 0, "0010", POVFS_END_OF_FILE, "", ""},
        {POVFS_ISAM_READ_EQUAL, 1, "BBB", POVFS_DUPLICATE_ALTERNATE, "0020", "BBB"},
        {POVFS_ISAM_READ_GREATER_EQUAL, 1, "BBA", 0, "0020", "BBB"},
        {POVFS_ISAM_READ_GREATER, 1, "BBB", 0, "0040", "CCC"},
        {POVFS_ISAM_READ_LESS, 1, "CCC", 0, "0030", "BBB"},
        {POVFS_ISAM_READ_LESS_EQUAL, 1, "BBB", POVFS_DUPLICATE_ALTERNATE, "0020", "BBB"},
        {POVFS_ISAM_READ_EQUAL, 2, "03", 0, "0030", "03"},
        {POVFS_ISAM_READ_EQUAL, 3, "03", POVFS_BAD_KEY_NUMBER, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.request) + " key " + std::to_string(c.key) + " " + c.value);
        Result r = read(h_, c.request, c.key, c.value);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0 || c.status == 12) {
            EXPECT_EQ(r.record.substr(0, 4), c.record);
            EXPECT_EQ(r.length, 11u);
            EXPECT_EQ(r.key, c.keyOut);
        }
    }
}

TEST_F(IsamRequestsTest, StartsAndShortBuffers) {
    put({"0010 AAA 01", "0020 BBB 02 and a longer tail"});
    Result start = read(h_, POVFS_ISAM_READ_GREATER_EQUAL, 0, "0011", 0);
    EXPECT_EQ(start.status, 0);
    EXPECT_EQ(start.key, "0020");
    EXPECT_EQ(start.length, 0u);
    Result next = read(h_, POVFS_ISAM_READ_CURRENT, 0, "", 10);
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.record, "0020 BBB 0");
    EXPECT_EQ(next.length, 29u);
}

TEST_F(IsamRequestsTest, DuplicateAlternateKeysKeepWritingOrder) {
    EXPECT_EQ(write(h_, "0010 DUP 01"), 0);
    EXPECT_EQ(write(h_, "0020 DUP 02"), POVFS_DUPLICATE_ALTERNATE);
    EXPECT_EQ(write(h_, "0030 DUP 03"), POVFS_DUPLICATE_ALTERNATE);
    Result r = read(h_, POVFS_ISAM_READ_EQUAL, 1, "DUP");
    EXPECT_EQ(r.status, POVFS_DUPLICATE_ALTERNATE);
    EXPECT_EQ(r.record.substr(0, 4), "0010");
    EXPECT_EQ(read(h_, POVFS_ISAM_READ_NEXT, 1).status, POVFS_DUPLICATE_ALTERNATE);
    EXPECT_EQ(read(h_, POVFS_ISAM_READ_NEXT, 1).status, 0);
    // After the first of the equal keys is deleted, a new one still goes last.
    ASSERT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 0, "0010").status, 0);
    ASSERT_EQ(erase(h_), 0);
    EXPECT_EQ(write(h_, "0005 DUP 05"), POVFS_DUPLICATE_ALTERNATE);
    EXPECT_EQ(scan(1, POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT), "0020 0030 0005 ");
    EXPECT_EQ(scan(1, POVFS_ISAM_READ_LAST, POVFS_ISAM_READ_PREVIOUS), "0005 0030 0020 ");
}

TEST_F(IsamRequestsTest, RefusedWritesChangeNothing) {
    put({"0010 AAA 01", "0020 BBB 02"});
    struct Case {
        std::string record;
        int key;
        int status;
    };
    const Case cases[] = {
        {"0010 CCC 03", 0, POVFS_DUPLICATE_KEY},    // primary key exists
        {"0030 CCC 02", 0, POVFS_DUPLICATE_KEY},    // unique alternate key exists
        {"0030 CCC 0", 0, POVFS_RECORD_TOO_SHORT},  // ends inside the last key
        {"0030 CCC 03" + std::string(90, 'x'), 0, POVFS_RECORD_TOO_SHORT},  // above the maximum
        {"0030 CCC 03", 3, POVFS_BAD_KEY_NUMBER},
    };
    const auto before = scan(1, POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(write(h_, c.record, c.key), c.status);
    }
    EXPECT_EQ(scan(0, POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT), "0010 0020 ");
    EXPECT_EQ(scan(1, POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT), before);
    EXPECT_EQ(scan(2, POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT), "0010 0020 ");
    std::string key;
    EXPECT_EQ(write(h_, "0030 CCC 03", 2, &key), 0);
    EXPECT_EQ(key, "03");
}

TEST_F(IsamRequestsTest, SequenceChecksOfTheOpenMode) {
    struct Case {
        int mode;
        std::vector<std::pair<std::string, int>> writes;
    };
    const Case cases[] = {
        {POVFS_OPEN_INPUT_OUTPUT | POVFS_OPEN_SEQUENTIAL_OUTPUT,
         {{"0001", 0},
          {"0003", 0},
          {"0002", POVFS_OUT_OF_SEQUENCE},
          {"0003", POVFS_DUPLICATE_KEY}}},
        {POVFS_OPEN_INPUT_OUTPUT | POVFS_OPEN_EXTEND_BY_KEY,
         {{"0001", 0}, {"0003", 0}, {"0002", POVFS_OUT_OF_SEQUENCE}, {"0004", 0}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "seq" + std::to_string(n++);
        ASSERT_EQ(create(name, 11, 100, {{1, 4}, {6, 3, true}, {10, 2}}), 0);
        void* h = nullptr;
        ASSERT_EQ(open(name, std::uint8_t(c.mode), h), 0);
        int i = 0;
        for (const auto& [primary, status] : c.writes) {
            SCOPED_TRACE(name + " " + primary);
            const std::string n = std::to_string(10 + i++);
            EXPECT_EQ(write(h, primary + " K" + n + " " + n), status);
        }
        ASSERT_EQ(close(h), 0);
    }
    // With the current-key check, a reopened non-empty file has no position yet.
    void* h = nullptr;
    ASSERT_EQ(open("seq0", POVFS_OPEN_INPUT_OUTPUT | POVFS_OPEN_SEQUENTIAL_OUTPUT, h), 0);
    EXPECT_EQ(write(h, "0009 K99 99"), POVFS_NO_CURRENT_RECORD);
    ASSERT_EQ(close(h), 0);
}

// With the current-key check the primary key is only compared with the current entry, so an
// equal key elsewhere in the file is met by the last insert: everything done before it is
// undone.
TEST_F(IsamRequestsTest, WriteFailingAtThePrimaryIndexIsUndone) {
    put({"0001 K01 01", "0005 K05 05"});
    void* h = h_;
    ASSERT_EQ(close(h), 0);
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT | POVFS_OPEN_SEQUENTIAL_OUTPUT, h_), 0);
    ASSERT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 0, "0001").status, 0);
    EXPECT_EQ(write(h_, "0005 K77 77"), POVFS_DUPLICATE_KEY);
    EXPECT_EQ(scan(1, POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT), "0001 0005 ");
    EXPECT_EQ(scan(2, POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT), "0001 0005 ");
    EXPECT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 2, "77").status, POVFS_NO_RECORD);
    ASSERT_EQ(read(h_, POVFS_ISAM_READ_LAST, 0).status, 0);
    EXPECT_EQ(write(h_, "0006 K77 77"), 0);
    EXPECT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 2, "77").record, "0006 K77 77");
    std::vector<std::uint8_t> raw(48);
    std::uint32_t len = 48;
    char key = 1;
    ASSERT_EQ(_povpIsam(POVFS_ISAM_GET_ATTRIBUTES, &h_, raw.data(), &len, &key, 0), 0);
    EXPECT_EQ(raw[0], 3);  // record count
}

TEST_F(IsamRequestsTest, RewriteKeepsPrimaryKeyAndPositions) {
    put({"0010 AAA 01", "0020 BBB 02", "0030 CCC 03"});
    EXPECT_EQ(rewrite(h_, "0010 AAA 01"), POVFS_NO_CURRENT_RECORD);  // 0030 is current
    ASSERT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 0, "0020").status, 0);
    EXPECT_EQ(rewrite(h_, "0021 BBB 02"), POVFS_NO_CURRENT_RECORD);
    EXPECT_EQ(rewrite(h_, "0020 BBB 03"), POVFS_DUPLICATE_KEY);
    EXPECT_EQ(rewrite(h_, "0020 BBB 0"), POVFS_RECORD_TOO_SHORT);
    EXPECT_EQ(rewrite(h_, "0020 ZZZ 09 now a good deal longer than before"), 0);
    EXPECT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 2, "09").record,
              "0020 ZZZ 09 now a good deal longer than before");
    EXPECT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 0, "0020").record,
              "0020 ZZZ 09 now a good deal longer than before");
    EXPECT_EQ(scan(1, POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT), "0010 0030 0020 ");
    ASSERT_EQ(read(h_, POVFS_ISAM_READ_LAST, 0).status, 0);
    EXPECT_EQ(read(h_, POVFS_ISAM_READ_NEXT, 0).status, POVFS_END_OF_FILE);
    EXPECT_EQ(rewrite(h_, "0030 CCC 03"), POVFS_NO_CURRENT_RECORD);
}

// Reading key 1 in order while rewriting the record just read to a new key 1 value keeps
// the order: the next read returns the record that followed before. The moved entry is in
// turn the first of the index, one in the middle and the last one.
TEST_F(IsamRequestsTest, RewriteDuringAReadInKeyOrderKeepsTheOrder) {
    struct Case {
        int readsBefore;  // records read before the rewrite
        std::string newValue;
        std::string expected;  // primary keys read from the rewritten one on
    };
    const Case cases[] = {
        {1, "ZZZ", "0010 0020 0030 0040 0010 "},  // met again at its new place
        {1, "BBC", "0010 0020 0030 0040 "},
        {2, "AAA", "0020 0030 0040 "},
        {4, "AAA", "0040 "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "order" + std::to_string(n++);
        ASSERT_EQ(create(name, 11, 100, {{1, 4}, {6, 3, true}, {10, 2}}), 0);
        void* h = nullptr;
        ASSERT_EQ(open(name, POVFS_OPEN_INPUT_OUTPUT, h), 0);
        for (std::string r : {"0010 BBB 01", "0020 CCC 02", "0030 DDD 03", "0040 EEE 04"})
            ASSERT_EQ(write(h, r), 0);
        Result r = read(h, POVFS_ISAM_READ_FIRST, 1);
        for (int i = 1; i < c.readsBefore; ++i) r = read(h, POVFS_ISAM_READ_NEXT, 1);
        ASSERT_EQ(r.status, 0);
        std::string moved = r.record;
        std::string order = moved.substr(0, 4) + " ";
        moved.replace(5, 3, c.newValue);
        ASSERT_EQ(rewrite(h, moved, 1), 0);
        for (r = read(h, POVFS_ISAM_READ_NEXT, 1); r.status == 0;
             r = read(h, POVFS_ISAM_READ_NEXT, 1))
            order += r.record.substr(0, 4) + " ";
        EXPECT_EQ(r.status, POVFS_END_OF_FILE);
        EXPECT_EQ(order, c.expected);
        ASSERT_EQ(close(h), 0);
    }
}

// A delete of the first entry leaves the index before its first entry; a rewrite of
// another record that moves an entry of that index keeps it there, so the read in key
// order goes on with the record after the deleted one.
TEST_F(IsamRequestsTest, RewriteAfterDeletingTheFirstEntryKeepsTheOrder) {
    struct Case {
        std::string rewritten;  // changes key 1 of one record through key 0
        std::string expected;   // primary keys read with next after the rewrite
    };
    const Case cases[] = {
        {"0040 AAB 04", "0040 0020 0030 "},  // moved before the next entry
        {"0030 ZZZ 03", "0020 0040 0030 "},  // moved behind it
        {"0020 ZZZ 02", "0030 0040 0020 "},  // the next entry itself moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rewritten);
        void* h = h_;
        ASSERT_EQ(close(h), 0);
        ASSERT_EQ(create("f", 11, 100, {{1, 4}, {6, 3, true}, {10, 2}}), 0);
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h_), 0);
        put({"0010 AAA 01", "0020 BBB 02", "0030 CCC 03", "0040 DDD 04"});
        ASSERT_EQ(read(h_, POVFS_ISAM_READ_FIRST, 1).record.substr(0, 4), "0010");
        ASSERT_EQ(erase(h_), 0);
        ASSERT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 0, c.rewritten.substr(0, 4)).status, 0);
        ASSERT_EQ(rewrite(h_, c.rewritten, 0), 0);
        std::string order;
        Result r = read(h_, POVFS_ISAM_READ_NEXT, 1);
        for (; r.status == 0; r = read(h_, POVFS_ISAM_READ_NEXT, 1))
            order += r.record.substr(0, 4) + " ";
        EXPECT_EQ(r.status, POVFS_END_OF_FILE);
        EXPECT_EQ(order, c.expected);
    }
}

// After a delete in the middle, previous gives the entry before the deleted one and next
// the one after it, also when a rewrite of another record moved an entry meanwhile.
TEST_F(IsamRequestsTest, RewriteAfterDeletingInTheMiddleKeepsBothDirections) {
    for (int step : {POVFS_ISAM_READ_PREVIOUS, POVFS_ISAM_READ_NEXT}) {
        for (bool rewriteFirst : {false, true}) {
            SCOPED_TRACE(std::to_string(step) + (rewriteFirst ? " rewrite" : ""));
            void* h = h_;
            ASSERT_EQ(close(h), 0);
            ASSERT_EQ(create("f", 11, 100, {{1, 4}, {6, 3, true}, {10, 2}}), 0);
            ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h_), 0);
            put({"0010 AAA 01", "0020 BBB 02", "0030 CCC 03", "0040 DDD 04"});
            ASSERT_EQ(read(h_, POVFS_ISAM_READ_FIRST, 1).status, 0);
            ASSERT_EQ(read(h_, POVFS_ISAM_READ_NEXT, 1).record.substr(0, 4), "0020");
            ASSERT_EQ(erase(h_), 0);
            if (rewriteFirst) {
                ASSERT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 0, "0040").status, 0);
                ASSERT_EQ(rewrite(h_, "0040 ZZZ 04", 0), 0);
            }
            const Result r = read(h_, step, 1);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.record.substr(0, 4), step == POVFS_ISAM_READ_NEXT ? "0030" : "0010");
        }
    }
}

// The same over several leaves: every record read in key order is moved to the end of the
// index, so the moved entry is in turn the first of the index, the first and the last of
// each leaf; the next read always gives the record that followed it.
TEST_F(IsamRequestsTest, RewriteMovingEveryEntryInTurnKeepsTheOrder) {
    for (bool duplicates : {false, true}) {
        SCOPED_TRACE(duplicates);
        const std::string name = duplicates ? "moves-dup" : "moves";
        ASSERT_EQ(create(name, 9, 20, {{1, 4}, {6, 4, duplicates}}), 0);
        void* h = nullptr;
        ASSERT_EQ(open(name, POVFS_OPEN_INPUT_OUTPUT, h), 0);
        auto record = [](int primary, char tag, int n) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d %c%03d", primary, tag, n);
            return std::string(buf);
        };
        const int n = 999;
        for (int i = 1; i <= n; ++i) ASSERT_EQ(write(h, record(i, 'K', i)), 0);
        Result r = read(h, POVFS_ISAM_READ_FIRST, 1);
        for (int i = 1; i <= n; ++i) {
            ASSERT_EQ(r.status, 0) << i;
            ASSERT_EQ(r.record, record(i, 'K', i));
            ASSERT_EQ(rewrite(h, record(i, 'Z', i - 1), 1), 0);
            r = read(h, POVFS_ISAM_READ_NEXT, 1);
        }
        EXPECT_EQ(r.record, record(1, 'Z', 0));  // the moved records follow, in moving order
        ASSERT_EQ(close(h), 0);
    }
}

// Where a reader of key 1 (or of the unique key 2) goes on after a rewrite moved an entry of
// that index: one case a place the reader can stand at, with what next and what previous
// give afterwards ("" for the end of the file).
TEST_F(IsamRequestsTest, RewriteLeavesTheReaderWhereItsNextAndPreviousAreStated) {
    struct Case {
        const char* place;
        int key;                     // the key read in order
        std::vector<int> steps;      // reads, deletes and missed reads before the rewrite
        std::string rewritten;       // rewritten through key 0
        std::string next, previous;  // primary keys read afterwards
    };
    constexpr int kFirst = POVFS_ISAM_READ_FIRST, kNext = POVFS_ISAM_READ_NEXT,
                  kLast = POVFS_ISAM_READ_LAST, kDelete = 0, kMiss = -1;
    // Key 1 order before: 0010 BBB, 0020 CCC, 0030 DDD, 0040 EEE; key 2: 01, 02, 03, 04.
    const Case cases[] = {
        {"on another entry", 1, {kFirst, kNext}, "0030 AAA 03", "0040", "0010"},
        {"between after a delete", 1, {kFirst, kNext, kDelete}, "0040 AAA 04", "0030", "0010"},
        {"between, the entry before now last", 1, {kLast, kDelete}, "0020 AAA 02", "", "0010"},
        {"on the moved entry", 1, {kFirst, kNext}, "0020 AAA 02", "0030", "0010"},
        {"on the moved entry, the last", 1, {kLast}, "0040 AAA 04", "", "0020"},
        {"before the first entry", 1, {kFirst, kDelete}, "0030 AAA 03", "0030", ""},
        {"no position (on the moved entry afterwards)", 1, {kMiss}, "0030 AAA 03", "0010", ""},
        // The unique key's check stands on the record being rewritten: the reader goes on
        // after it, whatever it read before.
        {"unique key, on another entry", 2, {kFirst, kNext}, "0040 EEE 00", "", "0020"},
        {"unique key, on the moved entry", 2, {kFirst, kNext}, "0020 CCC 09", "0030", "0010"},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (int step : {POVFS_ISAM_READ_NEXT, POVFS_ISAM_READ_PREVIOUS}) {
            SCOPED_TRACE(std::string(c.place) + (step == kNext ? ", next" : ", previous"));
            const std::string name = "place" + std::to_string(n++);
            ASSERT_EQ(create(name, 11, 100, {{1, 4}, {6, 3, true}, {10, 2}}), 0);
            void* h = nullptr;
            ASSERT_EQ(open(name, POVFS_OPEN_INPUT_OUTPUT, h), 0);
            for (std::string r : {"0010 BBB 01", "0020 CCC 02", "0030 DDD 03", "0040 EEE 04"})
                ASSERT_EQ(write(h, r), 0);
            for (int s : c.steps) {
                if (s == kDelete)
                    ASSERT_EQ(erase(h), 0);
                else if (s == kMiss)
                    ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, c.key, "QQQ").status, POVFS_NO_RECORD);
                else
                    ASSERT_EQ(read(h, s, c.key).status, 0);
            }
            ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, c.rewritten.substr(0, 4)).status, 0);
            ASSERT_EQ(rewrite(h, c.rewritten, 0), 0);
            const Result r = read(h, step, c.key);
            const std::string& expected = step == kNext ? c.next : c.previous;
            if (expected.empty()) {
                EXPECT_EQ(r.status, POVFS_END_OF_FILE);
            } else {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.record.substr(0, 4), expected);
            }
            ASSERT_EQ(close(h), 0);
        }
    }
}

TEST_F(IsamRequestsTest, DeleteThenNextContinuesAfterTheDeletedRecord) {
    put({"0010 AAA 01", "0020 AAA 02", "0030 BBB 03", "0040 CCC 04"});
    EXPECT_EQ(erase(h_), 0);  // the write left every index on its new entry
    EXPECT_EQ(scan(0, POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT), "0010 0020 0030 ");
    ASSERT_EQ(read(h_, POVFS_ISAM_READ_FIRST, 1).status, POVFS_DUPLICATE_ALTERNATE);
    ASSERT_EQ(read(h_, POVFS_ISAM_READ_NEXT, 1).status, 0);
    EXPECT_EQ(erase(h_), 0);
    Result r = read(h_, POVFS_ISAM_READ_NEXT, 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.record.substr(0, 4), "0030");
    // Deleting the first record leaves the index before the first entry.
    ASSERT_EQ(read(h_, POVFS_ISAM_READ_FIRST, 0).status, 0);
    EXPECT_EQ(erase(h_), 0);
    EXPECT_EQ(read(h_, POVFS_ISAM_READ_NEXT, 0).record.substr(0, 4), "0030");
    void* h = h_;
    ASSERT_EQ(close(h), 0);
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h_), 0);
    EXPECT_EQ(erase(h_), POVFS_NO_CURRENT_RECORD);
    std::vector<std::uint8_t> raw(48);
    std::uint32_t len = 48;
    char key = 1;
    ASSERT_EQ(_povpIsam(POVFS_ISAM_GET_ATTRIBUTES, &h_, raw.data(), &len, &key, 0), 0);
    EXPECT_EQ(raw[0], 1);  // record count
}

TEST_F(IsamRequestsTest, PositionOnOneExactEntry) {
    put({"0010 DUP 01", "0020 DUP 02", "0030 DUP 03"});
    struct Case {
        int key;
        std::string value;
        std::string record;  // the record area: its primary key picks the entry
        int status;
        std::string next;  // primary key of the next record by that key
    };
    const Case cases[] = {
        {1, "DUP", "0020", 0, "0030"},
        {1, "DUP", "0040", POVFS_NO_RECORD, ""},
        {1, "DUQ", "0020", POVFS_NO_RECORD, ""},
        {0, "0020", "????", 0, "0030"},  // key 0: by the value alone
        {0, "0025", "0020", POVFS_NO_RECORD, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + c.value + " " + c.record);
        Result r = read(h_, POVFS_ISAM_POSITION_EXACT, c.key, c.value, 256, c.record);
        EXPECT_EQ(r.status, c.status);
        if (c.status != 0) continue;
        EXPECT_EQ(r.record.substr(0, 4), c.key == 0 ? c.value : c.record);
        EXPECT_EQ(read(h_, POVFS_ISAM_READ_NEXT, c.key).record.substr(0, 4), c.next);
    }
}

// A record whose slot was damaged on disk fails to read; with the 0x400 modifier the step
// that reached it is undone, so the position stays on the record before.
TEST_F(IsamRequestsTest, KeepPositionModifierUndoesAFailedStep) {
    put({"0010 AAA 01", "0020 BBB 02", "0030 CCC 03"});
    void* h = h_;
    ASSERT_EQ(close(h), 0);
    {
        std::fstream f(path("f"), std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), {});
        const auto at = bytes.find("0020 BBB 02");
        ASSERT_NE(at, std::string::npos);
        f.seekp(std::streamoff(at - 4));
        f.put(char(kSlotFree));
    }
    for (int modifier : {0, POVFS_ISAM_KEEP_POSITION}) {
        SCOPED_TRACE(modifier);
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h_), 0);
        ASSERT_EQ(read(h_, POVFS_ISAM_READ_FIRST).status, 0);
        EXPECT_EQ(read(h_, modifier | POVFS_ISAM_READ_NEXT).status, POVFS_FILE_DAMAGED);
        Result current = read(h_, POVFS_ISAM_READ_CURRENT);
        if (modifier) {
            EXPECT_EQ(current.status, 0);
            EXPECT_EQ(current.record.substr(0, 4), "0010");
        } else {
            EXPECT_EQ(current.status, POVFS_FILE_DAMAGED);
        }
        ASSERT_EQ(close(h_), 0);
    }
}

TEST_F(IsamRequestsTest, FreedPagesAreReusedAfterManyDeletes) {
    auto record = [](int i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d A%02d %02d", i, i % 50, i % 100);
        return std::string(buf);
    };
    ASSERT_EQ(create("big", 11, 100, {{1, 4}, {6, 3, true}}), 0);
    void* h = nullptr;
    ASSERT_EQ(open("big", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    for (int i = 0; i < 3000; ++i) ASSERT_LE(write(h, record(i)), 12);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, record(i).substr(0, 4)).status, 0);
        ASSERT_EQ(erase(h), 0);
    }
    ASSERT_EQ(close(h), 0);
    const auto size = std::filesystem::file_size(path("big"));
    ASSERT_EQ(open("big", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    for (int i = 0; i < 3000; ++i) ASSERT_LE(write(h, record(i)), 12);
    ASSERT_EQ(close(h), 0);
    EXPECT_LE(std::filesystem::file_size(path("big")), size);
    ASSERT_EQ(open("big", POVFS_OPEN_INPUT, h), 0);
    std::string last;
    int count = 0;
    for (Result r = read(h, POVFS_ISAM_READ_FIRST, 1); r.status == 0 || r.status == 12;
         r = read(h, POVFS_ISAM_READ_NEXT, 1), ++count)
        last = r.record;
    EXPECT_EQ(count, 3000);
    ASSERT_EQ(close(h), 0);
}

}  // namespace
}  // namespace qel::filesys::indexed::testing
