// Sequential files after a crash or a failure: torn tails left by a killed writer,
// writes that fail on a full file system, and the POVFS_SYNC=FULL setting.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "sequential_test_support.h"

namespace qel::filesys::testing {
namespace {

using SequentialCrash = SeqFileTest;

// Sets POVFS_SYNC (or removes it, with nullopt) for the scope.
class ScopedSyncSetting {
  public:
    explicit ScopedSyncSetting(const std::optional<std::string>& value) {
        if (const char* old = ::getenv("POVFS_SYNC")) old_ = old;
        set(value);
    }
    ~ScopedSyncSetting() { set(old_); }
    ScopedSyncSetting(const ScopedSyncSetting&) = delete;
    ScopedSyncSetting& operator=(const ScopedSyncSetting&) = delete;

  private:
    static void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv("POVFS_SYNC", value->c_str(), 1);
        else
            ::unsetenv("POVFS_SYNC");
    }
    std::optional<std::string> old_;
};

// Writes past `bytes` fail with EFBIG (as on a full disk) for the scope.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

std::vector<Bytes> concat(std::vector<Bytes> a, const std::vector<Bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A file cut anywhere inside its last record (its framing included) reads as the whole
// records before it, then end of file; an extend or input-output open of it (its writer
// mark set, as a killed writer leaves it) cuts the torn tail, so a record written then
// follows the whole records and is read back.
TEST_F(SequentialCrash, TornTailIsSkippedByReadersAndCutByWriters) {
    struct Case {
        const char* what;
        std::vector<Bytes> records;
        std::size_t stride;  // cut every stride-th offset inside the last record
    };
    const std::vector<Case> cases = {
        {"short last record",
         {patternRecord(10, 1), patternRecord(0, 2), patternRecord(300, 3)},
         1},
        // The last record straddles the first block boundary (offset 4096).
        {"last record across a block", {patternRecord(3000, 4), patternRecord(5000, 5)}, 31},
        {"only record", {patternRecord(40, 6)}, 1},
        {"empty last record", {patternRecord(40, 7), Bytes{}}, 1},
    };
    const Bytes added = patternRecord(123, 99);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("whole", c.records);
        const Bytes whole = fileBytes("whole");
        const std::vector<Bytes> kept(c.records.begin(), c.records.end() - 1);
        const std::size_t lastStart = 80 + framedRecords(kept).size();
        std::vector<std::size_t> cuts;
        for (std::size_t at = lastStart + 1; at < whole.size(); at += c.stride) cuts.push_back(at);
        for (std::size_t k = 1; k < 8; ++k) {  // every offset inside the two length words
            cuts.push_back(lastStart + k);
            cuts.push_back(whole.size() - k);
        }
        for (std::size_t at = 4088; at <= 4104; ++at) {  // and around the first block's end
            if (at > lastStart && at < whole.size()) cuts.push_back(at);
        }
        for (const std::size_t cut : cuts) {
            SCOPED_TRACE(::testing::Message() << "cut at " << cut);
            const Bytes torn = withWriterMark(
                Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
            writeRaw("f", torn);
            auto read = readAll("f");
            ASSERT_EQ(read.status, POVFS_END_OF_FILE);
            ASSERT_EQ(read.records, kept);
            ASSERT_EQ(fileBytes("f"), torn) << "an input open changes nothing";

            const std::uint8_t mode = cut % 2 == 0 ? POVFS_OPEN_EXTEND : POVFS_OPEN_INPUT_OUTPUT;
            void* h = nullptr;
            ASSERT_EQ(open("f", mode, h), POVFS_OK);
            if (mode == POVFS_OPEN_INPUT_OUTPUT) {  // read to the end, then write
                ASSERT_EQ(readAll(h).records, kept);
            }
            ASSERT_EQ(write(h, added), POVFS_OK);
            ASSERT_EQ(close(h), POVFS_OK);
            ASSERT_EQ(recordBytes("f"), framedRecords(concat(kept, {added})));
            ASSERT_EQ(writerMark("f"), 0u);
        }
    }
}

// Framing that is whole in length but inconsistent: the reading ends before it and a
// writer cuts it (when the mark says a writer died).
TEST_F(SequentialCrash, InconsistentFramingEndsTheRecords) {
    const std::vector<Bytes> records = {patternRecord(10, 1), patternRecord(5000, 2),
                                        patternRecord(300, 3)};
    writeFile("whole", records);
    const Bytes whole = fileBytes("whole");
    const std::vector<Bytes> kept(records.begin(), records.end() - 1);
    const std::size_t lastStart = 80 + framedRecords(kept).size();
    auto changed = [&](auto edit) {
        Bytes b = whole;
        edit(b);
        return b;
    };
    const std::vector<std::pair<const char*, Bytes>> damaged = {
        {"trailing length disagrees", changed([&](Bytes& b) { b[b.size() - 4] ^= 1; })},
        {"leading length disagrees", changed([&](Bytes& b) { b[lastStart] ^= 4; })},
        {"zeros after the leading length",
         changed([&](Bytes& b) { std::fill(b.begin() + lastStart + 4, b.end(), 0); })},
        {"length past the end of the file", changed([&](Bytes& b) { b[lastStart + 2] = 0x40; })},
        {"bytes after the last record",
         [&] {
             Bytes b = whole;
             b.insert(b.end(), {1, 0, 0, 0, 7});
             return b;
         }()},
    };
    const Bytes added = patternRecord(77, 9);
    for (const auto& [what, content] : damaged) {
        SCOPED_TRACE(what);
        writeRaw("f", withWriterMark(content));
        const bool appended = content.size() > whole.size();
        const std::vector<Bytes> expected = appended ? records : kept;
        auto read = readAll("f");
        EXPECT_EQ(read.status, POVFS_END_OF_FILE);
        EXPECT_EQ(read.records, expected);

        void* h = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_EXTEND, h), POVFS_OK);
        ASSERT_EQ(write(h, added), POVFS_OK);
        ASSERT_EQ(close(h), POVFS_OK);
        EXPECT_EQ(recordBytes("f"), framedRecords(concat(expected, {added})));
    }
}

// A header cut short: extend writes the first record at its place after the header.
TEST_F(SequentialCrash, ExtendAfterAShortHeaderWritesAtTheFirstRecord) {
    writeFile("whole", {});
    Bytes header = fileBytes("whole");
    header.resize(78);
    writeRaw("f", header);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_EXTEND, h), POVFS_OK);
    const Bytes record = patternRecord(20, 1);
    ASSERT_EQ(write(h, record), POVFS_OK);
    ASSERT_EQ(close(h), POVFS_OK);
    auto read = readAll("f");
    EXPECT_EQ(read.records, std::vector<Bytes>{record});
    EXPECT_EQ(read.status, POVFS_END_OF_FILE);
    EXPECT_EQ(writerMark("f"), 0u) << "the header is whole again";
}

// A writer killed by SIGKILL: the records it had written fill a prefix of what it meant
// to write (those still buffered are lost); a job restarted by an extend open adds
// records that readers reach. With POVFS_SYNC=FULL nothing acknowledged is lost.
TEST_F(SequentialCrash, KilledWriterThenRestartedJob) {
    const std::vector<Bytes> old = {patternRecord(50, 1)};
    constexpr int kWritten = 40;
    std::vector<Bytes> planned;
    for (int i = 0; i < kWritten; ++i) planned.push_back(patternRecord(700 + 37 * i, 100 + i));

    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "POVFS_SYNC=FULL" : "POVFS_SYNC unset");
        writeFile("f", old);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (full) ::setenv("POVFS_SYNC", "full", 1);
            void* h = nullptr;
            if (open("f", POVFS_OPEN_EXTEND, h) != POVFS_OK) ::_exit(1);
            for (const auto& r : planned) {
                if (write(h, r) != POVFS_OK) ::_exit(2);
            }
            ::raise(SIGKILL);
            ::_exit(3);
        }
        int wstatus = 0;
        ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
        ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << wstatus;
        EXPECT_NE(writerMark("f"), 0u) << "the killed writer's mark stays";

        auto read = readAll("f");
        EXPECT_EQ(read.status, POVFS_END_OF_FILE);
        ASSERT_GE(read.records.size(), old.size());
        const std::vector<Bytes> survived(read.records.begin() + 1, read.records.end());
        ASSERT_LE(survived.size(), planned.size());
        EXPECT_EQ(survived, std::vector<Bytes>(
                                planned.begin(),
                                planned.begin() + static_cast<std::ptrdiff_t>(survived.size())));
        if (full) {
            EXPECT_EQ(survived.size(), planned.size());
        } else {
            // Full blocks went to the file: at most the last block's records are lost.
            EXPECT_GE(framedRecords(survived).size() + 2 * 4096, framedRecords(planned).size());
            EXPECT_GT(fileBytes("f").size(), 80 + framedRecords(concat(old, survived)).size())
                << "the kill left a torn tail";
        }

        void* h = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_EXTEND, h), POVFS_OK);
        const Bytes restarted = patternRecord(10, 7);
        ASSERT_EQ(write(h, restarted), POVFS_OK);
        ASSERT_EQ(close(h), POVFS_OK);
        EXPECT_EQ(recordBytes("f"), framedRecords(concat(concat(old, survived), {restarted})));
        EXPECT_EQ(writerMark("f"), 0u);
    }
}

// The writer-open mark: set by the first write of an input-output or extend open,
// cleared by its clean close, so a file closed normally is exactly the records after
// the created header. An open that writes no record (input, or rewrites only) leaves
// the header alone.
TEST_F(SequentialCrash, CleanCloseClearsTheWriterMark) {
    for (const bool full : {false, true}) {
        ScopedSyncSetting sync(full ? std::optional<std::string>("FULL") : std::nullopt);
        for (const std::uint8_t mode : {POVFS_OPEN_EXTEND, POVFS_OPEN_INPUT_OUTPUT}) {
            SCOPED_TRACE(::testing::Message() << (full ? "FULL " : "") << "mode " << int{mode});
            ASSERT_EQ(create("f"), POVFS_OK);
            const Bytes header = fileBytes("f");
            void* h = nullptr;
            ASSERT_EQ(open("f", mode, h), POVFS_OK);
            EXPECT_EQ(fileBytes("f"), header) << "the open itself writes nothing";
            std::vector<Bytes> records = {patternRecord(30, 1)};
            ASSERT_EQ(write(h, records.back()), POVFS_OK);
            EXPECT_NE(writerMark("f"), 0u) << "set while the writer has the file";
            records.push_back(patternRecord(6000, 2));
            ASSERT_EQ(write(h, records.back()), POVFS_OK);
            ASSERT_EQ(close(h), POVFS_OK);
            Bytes expected = header;
            const Bytes framed = framedRecords(records);
            expected.insert(expected.end(), framed.begin(), framed.end());
            EXPECT_EQ(fileBytes("f"), expected);

            ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
            ASSERT_EQ(read(h).status, POVFS_OK);
            const Bytes rewritten = patternRecord(30, 3);
            ASSERT_EQ(write(h, rewritten, POVFS_SEQ_REWRITE), POVFS_OK);
            EXPECT_EQ(writerMark("f"), 0u) << "a rewrite leaves the framing as it is";
            ASSERT_EQ(close(h), POVFS_OK);
            std::copy(rewritten.begin(), rewritten.end(), expected.begin() + 84);
            EXPECT_EQ(fileBytes("f"), expected);
        }
    }
}

// A file whose mark is clear is trusted to end at its last whole record: bytes appended
// behind it by hand (outside the library) are not looked at, and an extend open writes
// after them. Readers still stop at them.
TEST_F(SequentialCrash, ClearMarkSkipsTheScan) {
    const std::vector<Bytes> records = {patternRecord(40, 1), patternRecord(5000, 2)};
    writeFile("f", records);
    Bytes content = fileBytes("f");
    content.insert(content.end(), {1, 0, 0, 0, 7});
    writeRaw("f", content);

    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_EXTEND, h), POVFS_OK);
    const Bytes added = patternRecord(20, 3);
    ASSERT_EQ(write(h, added), POVFS_OK);
    ASSERT_EQ(close(h), POVFS_OK);
    const Bytes framed = framedRecords({added});
    content.insert(content.end(), framed.begin(), framed.end());
    EXPECT_EQ(fileBytes("f"), content) << "the garbage was not cut";
    auto read = readAll("f");
    EXPECT_EQ(read.records, records);
    EXPECT_EQ(read.status, POVFS_END_OF_FILE);
}

// A marked file whose tail is sound (the writer died right after a block went out, or
// its close failed and was never repeated) loses nothing to the scan; an input-output
// open that only reads clears the mark once the scan has vouched for the end.
TEST_F(SequentialCrash, MarkedFileWithASoundTailKeepsEveryRecord) {
    const std::vector<std::vector<Bytes>> cases = {
        {},
        {Bytes{}},
        {patternRecord(4000, 1), patternRecord(9000, 2), patternRecord(1, 3)},
    };
    const Bytes added = patternRecord(50, 9);
    for (const auto& records : cases) {
        SCOPED_TRACE(::testing::Message() << records.size() << " records");
        writeFile("whole", records);
        const Bytes whole = fileBytes("whole");

        writeRaw("f", withWriterMark(whole, 0xFFFFFFFF));
        void* h = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_EXTEND, h), POVFS_OK);
        ASSERT_EQ(write(h, added), POVFS_OK);
        ASSERT_EQ(close(h), POVFS_OK);
        Bytes expected = whole;
        const Bytes framed = framedRecords({added});
        expected.insert(expected.end(), framed.begin(), framed.end());
        EXPECT_EQ(fileBytes("f"), expected);

        writeRaw("f", withWriterMark(whole));
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
        EXPECT_EQ(readAll(h, 1 << 16).records, records);
        ASSERT_EQ(close(h), POVFS_OK);
        EXPECT_EQ(fileBytes("f"), whole);
    }
}

// Records written over older ones (an input-output open writing after a read) may leave
// the older bytes behind the last new record: the close keeps the mark unless the file
// ends at a record of this open, and the next writer cuts what is not whole.
TEST_F(SequentialCrash, WritingOverOlderRecordsKeepsTheMark) {
    struct Case {
        const char* what;
        std::size_t newLength;
        std::size_t writes;
        bool markKept;
        bool lastOldRecordStays;  // the new records end where an old record ended
    };
    const Case cases[] = {
        {"shorter than the record it covers", 60, 1, true, false},
        {"as long as the record it covers", 300, 1, true, true},
        {"new records past the old end", 300, 3, false, false},
    };
    const std::vector<Bytes> old = {patternRecord(100, 1), patternRecord(300, 2),
                                    patternRecord(200, 3)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("f", old);
        void* h = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
        ASSERT_EQ(read(h).status, POVFS_OK);
        std::vector<Bytes> written;
        for (std::size_t i = 0; i < c.writes; ++i) {
            written.push_back(patternRecord(c.newLength, 10 + static_cast<std::uint32_t>(i)));
            ASSERT_EQ(write(h, written.back()), POVFS_OK);
        }
        ASSERT_EQ(close(h), POVFS_OK);
        EXPECT_EQ(writerMark("f") != 0, c.markKept);

        // Whole records behind the new ones stay; the rest is cut.
        std::vector<Bytes> expected = concat({old[0]}, written);
        if (c.lastOldRecordStays) expected.push_back(old[2]);
        const Bytes added = patternRecord(7, 20);
        ASSERT_EQ(open("f", POVFS_OPEN_EXTEND, h), POVFS_OK);
        ASSERT_EQ(write(h, added), POVFS_OK);
        ASSERT_EQ(close(h), POVFS_OK);
        EXPECT_EQ(recordBytes("f"), framedRecords(concat(expected, {added})));
        EXPECT_EQ(writerMark("f"), 0u);
    }
}

// Writes fail once the file would pass a size limit. Every write acknowledged before
// the failure is kept: a close that fails leaves the handle usable, and once the limit
// is lifted the repeated close writes a sound file of exactly the acknowledged records.
TEST_F(SequentialCrash, FailedWritesKeepWhatWasAcknowledged) {
    const rlim_t limits[] = {81, 2000, 4096, 4097, 5000, 3 * 4096 + 17};
    for (const bool full : {false, true}) {
        ScopedSyncSetting sync(full ? std::optional<std::string>("FULL") : std::nullopt);
        for (const std::size_t recordLength : {700u, 5000u}) {
            for (const rlim_t limit : limits) {
                SCOPED_TRACE(::testing::Message() << (full ? "FULL " : "") << "records of "
                                                  << recordLength << ", limit " << limit);
                const std::vector<Bytes> old = {patternRecord(30, 1)};
                writeFile("f", old);
                void* h = nullptr;
                ASSERT_EQ(open("f", POVFS_OPEN_EXTEND, h), POVFS_OK);
                std::vector<Bytes> acknowledged = old;
                std::int16_t failed = POVFS_OK;
                std::int16_t failedClose = POVFS_OK;
                {
                    FileSizeLimit fileSizeLimit(limit);
                    for (std::uint32_t i = 0; i < 40 && failed == POVFS_OK; ++i) {
                        Bytes r = patternRecord(recordLength, 10 + i);
                        failed = write(h, r);
                        if (failed == POVFS_OK) acknowledged.push_back(std::move(r));
                    }
                    failedClose = close(h);
                }
                EXPECT_EQ(failed, POVFS_IO_ERROR);
                if (full) {
                    EXPECT_EQ(failedClose, POVFS_OK) << "every acknowledged write is in the file";
                } else if (failedClose != POVFS_OK) {  // acknowledged records were buffered
                    EXPECT_EQ(failedClose, POVFS_IO_ERROR);
                    EXPECT_NE(writerMark("f"), 0u) << "a failed close leaves the mark set";
                    ASSERT_NE(h, nullptr);
                    EXPECT_EQ(close(h), POVFS_OK);
                }
                EXPECT_EQ(h, nullptr);
                EXPECT_EQ(recordBytes("f"), framedRecords(acknowledged));
                EXPECT_EQ(writerMark("f"), 0u);
            }
        }
    }
}

// A failed close whose cause is gone: writes may even go on before the close is retried.
TEST_F(SequentialCrash, WritingGoesOnAfterAFailedClose) {
    ASSERT_EQ(create("f"), POVFS_OK);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    std::vector<Bytes> records = {patternRecord(1000, 1), patternRecord(200, 2)};
    for (const auto& r : records) ASSERT_EQ(write(h, r), POVFS_OK);
    {
        FileSizeLimit fileSizeLimit(500);
        EXPECT_EQ(close(h), POVFS_IO_ERROR);
    }
    records.push_back(patternRecord(5000, 3));
    ASSERT_EQ(write(h, records.back()), POVFS_OK);
    ASSERT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(recordBytes("f"), framedRecords(records));
}

// POVFS_SYNC=FULL (any case): each write, rewrite and replace is in the file when it
// returns, and the file is the same bytes as without the setting.
TEST_F(SequentialCrash, FullSyncPutsEveryChangeInTheFileAtOnce) {
    for (const char* value : {"FULL", "full"}) {
        SCOPED_TRACE(value);
        ScopedSyncSetting sync(std::string{value});
        ASSERT_EQ(create("f"), POVFS_OK);
        EXPECT_EQ(fileBytes("f").size(), 80u);
        void* h = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_EXTEND, h), POVFS_OK);
        std::vector<Bytes> records;
        for (const std::size_t length : {10u, 5000u, 0u, 3000u}) {
            records.push_back(patternRecord(length, static_cast<std::uint32_t>(length)));
            ASSERT_EQ(write(h, records.back()), POVFS_OK);
            EXPECT_EQ(recordBytes("f"), framedRecords(records));
        }
        records.back() = patternRecord(4500, 8);  // spills into the next block
        ASSERT_EQ(write(h, records.back(), POVFS_SEQ_REPLACE), POVFS_OK);
        EXPECT_EQ(recordBytes("f"), framedRecords(records));
        records.push_back(patternRecord(12, 9));
        ASSERT_EQ(write(h, records.back()), POVFS_OK);
        records.back() = patternRecord(3, 10);  // in the buffer and in the file
        ASSERT_EQ(write(h, records.back(), POVFS_SEQ_REPLACE), POVFS_OK);
        EXPECT_EQ(recordBytes("f"), framedRecords(records));
        ASSERT_EQ(close(h), POVFS_OK);

        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
        ASSERT_EQ(read(h).status, POVFS_OK);
        records[0] = patternRecord(10, 11);
        ASSERT_EQ(write(h, records[0], POVFS_SEQ_REWRITE), POVFS_OK);
        EXPECT_EQ(recordBytes("f"), framedRecords(records));
        ASSERT_EQ(close(h), POVFS_OK);
    }
}

}  // namespace
}  // namespace qel::filesys::testing
