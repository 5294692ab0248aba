// Sequential files through _povpSeqFS: file bytes, block boundaries, rewrite, replace,
// open modes and statuses.
#include <dlfcn.h>
#include <sys/resource.h>

#include <csignal>

#include "sequential_test_support.h"

namespace qel::filesys::testing {
namespace {

using SequentialFile = SeqFileTest;

// Unusual attribute values show which ones create stores as given, which it overrides (block size,
// record count) and how signed fields are widened.
TEST_F(SequentialFile, CreateWritesTheHeaderOnly) {
    FileAttributes a = defaultAttributes();
    a.minRecordLength = 0x11223344;
    a.maxRecordLength = 0x55667788;
    a.thirdLength = 0x99AABBCC;
    a.numberOfKeys = -2;
    a.options = -3;  // stored sign-extended
    a.blockSize = 77;
    a.recordCount = 99;
    ASSERT_EQ(create("f", a), POVFS_OK);

    // Every header byte not set below must be zero, so starting from 80 zero bytes checks the
    // unused bytes too.
    Bytes expected(80, 0);
    // Stores v at offset at, least significant byte first, as the header words are laid out.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) expected[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Offset 0 holds 80, the same as the header's size.
    put(0, 80);
    std::memcpy(&expected[8], "ROQS", 4);
    put(12, 0x01020304);
    put(16, 1);
    expected[52] = 0x00;  // block size 4096
    expected[53] = 0x10;
    expected[54] = 0xFE;  // number of keys -2
    expected[55] = 0xFF;
    // The three record-length words are stored exactly as given, whatever their values.
    put(56, 0x11223344);
    put(60, 0x55667788);
    put(64, 0x99AABBCC);
    put(72, 0xFFFFFFFD);
    EXPECT_EQ(fileBytes("f"), expected);

    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), POVFS_OK);
    // A file holding only the header reads as end of file, both for a next read and for a
    // read-first.
    EXPECT_EQ(read(h).status, POVFS_END_OF_FILE);
    EXPECT_EQ(read(h, 10, POVFS_SEQ_READ_FIRST).status, POVFS_END_OF_FILE);

    FileAttributes out;
    // Filling the output with 0x5A shows which fields the get-attributes request writes and which
    // it leaves alone.
    std::memset(&out, 0x5A, sizeof out);
    ASSERT_EQ(call(POVFS_SEQ_GET_ATTRIBUTES, &h, &out, nullptr), POVFS_OK);
    // The 99 passed to create is not kept: the count reads back as zero.
    EXPECT_EQ(out.recordCount, 0u);
    EXPECT_EQ(out.minRecordLength, 0x11223344u);
    EXPECT_EQ(out.maxRecordLength, 0x55667788u);
    EXPECT_EQ(out.thirdLength, 0x99AABBCCu);
    // The requested block size of 77 is replaced by 4096, matching bytes 52 and 53.
    EXPECT_EQ(out.blockSize, 4096);
    EXPECT_EQ(out.numberOfKeys, -2);
    EXPECT_EQ(out.options, -3);
    EXPECT_EQ(out.reserved, 0x5A5A) << "the reserved word is not written";
    EXPECT_EQ(close(h), POVFS_OK);
    // A successful close also sets the caller's handle variable to null.
    EXPECT_EQ(h, nullptr);
}

TEST_F(SequentialFile, CreateReplacesAnOldFile) {
    writeFile("f", {patternRecord(500, 1)});
    // Creating over an existing file leaves only the 80-byte header; the old record is gone.
    ASSERT_EQ(create("f"), POVFS_OK);
    EXPECT_EQ(fileBytes("f").size(), 80u);
}

// Records framed by their lengths, across block boundaries, read back in order.
TEST_F(SequentialFile, RecordsAreFramedAndReadBackAcrossBlocks) {
    // Records start at offset 80 and each takes its length plus 8 framing bytes; for example 4008
    // makes the first framed record end at exactly 80 + 4016 = 4096, and 4004 puts the second
    // record's leading word at 4092 to 4096.
    const std::vector<std::vector<std::size_t>> cases = {
        {0},                          // an empty record
        {10, 0, 20},                  //
        {4090, 4090, 4090},           // length words straddle block boundaries
        {4008, 1, 2, 3, 4, 5, 6, 7},  // the first record ends near the block's end
        {4004, 0, 0, 0, 9},           // leading words falling exactly on the boundary
        {20000, 8192, 4096, 1},       // records longer than a block
    };
    // The case number names the file and seeds the patterns, so no two records in a case hold the
    // same bytes.
    int n = 0;
    for (const auto& lengths : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << n);
        std::vector<Bytes> records;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            records.push_back(patternRecord(lengths[i], n * 100 + i));
        }
        const std::string file = "f" + std::to_string(n++);
        writeFile(file, records);
        // The bytes after the header are the records framed end to end, with no padding at block
        // boundaries.
        EXPECT_EQ(recordBytes(file), framedRecords(records));

        void* h = nullptr;
        ASSERT_EQ(open(file, POVFS_OPEN_INPUT, h), POVFS_OK);
        for (std::size_t i = 0; i < records.size(); ++i) {
            // A 30000-byte buffer is larger than any record here (20000 at most), so every read
            // returns its whole record.
            auto r = read(h, 30000, i == 0 ? POVFS_SEQ_READ_FIRST : POVFS_SEQ_READ_NEXT);
            ASSERT_EQ(r.status, POVFS_OK) << "record " << i;
            EXPECT_EQ(r.data, records[i]) << "record " << i;
        }
        // End of file repeats on further reads instead of turning into an error.
        EXPECT_EQ(read(h).status, POVFS_END_OF_FILE);
        EXPECT_EQ(read(h).status, POVFS_END_OF_FILE);
        EXPECT_EQ(close(h), POVFS_OK);
    }
}

TEST_F(SequentialFile, ShortBufferStoresWhatFitsAndSkipsTheRest) {
    const std::vector<Bytes> records = {patternRecord(10000, 1), patternRecord(300, 2),
                                        patternRecord(50, 3)};
    writeFile("f", records);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), POVFS_OK);
    // A 100-byte buffer gets the first 100 bytes of the 10000-byte record; the next read starts at
    // the second record, so the rest of the first is skipped.
    auto first = read(h, 100);
    ASSERT_EQ(first.status, POVFS_OK);
    EXPECT_EQ(first.data, Bytes(records[0].begin(), records[0].begin() + 100));
    EXPECT_EQ(read(h).data, records[1]);
    // A zero-length buffer still succeeds and consumes the third record, which is why the
    // following read hits end of file.
    auto none = read(h, 0);
    EXPECT_EQ(none.status, POVFS_OK);
    EXPECT_TRUE(none.data.empty());
    EXPECT_EQ(read(h).status, POVFS_END_OF_FILE);
    EXPECT_EQ(close(h), POVFS_OK);
}

// Rewrite of the record last read: within the current buffer, straddling the two
// buffers, with the trailing length split, and longer than both buffers.
TEST_F(SequentialFile, RewriteLastReadChangesTheRecordInPlace) {
    struct Case {
        const char* what;
        std::vector<std::size_t> lengths;
        std::size_t target;  // index of the record rewritten
    };
    // With records from offset 80, {4010} puts the trailing length at 4094 to 4098, across the
    // 4096 boundary, and {100, 7998} puts the second record's trailing length at 8190 to 8194,
    // across 8192; {100, 8000} starts it at 8192.
    const std::vector<Case> cases = {
        // Blocks lie on 4096-byte file offsets; records start at offset 80.
        {"in the buffer", {100, 200, 300}, 1},
        {"straddling two blocks", {4000, 500, 10}, 1},
        {"straddling into the first block", {100, 5000, 3}, 1},
        {"trailing length split", {4010, 10}, 0},
        {"trailing length at the start of a block", {4012, 3}, 0},
        {"record ending a block", {4008, 3}, 0},
        {"trailing length split, record in the previous block", {4008, 4090, 3}, 1},
        {"longer than both buffers", {100, 9000, 20}, 1},
        {"long, trailing length split", {100, 7998, 5}, 1},
        {"long, trailing length in the next block", {100, 8000, 5}, 1},
        {"zero length", {10, 0, 10}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> records;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            records.push_back(patternRecord(c.lengths[i], i + 1));
        }
        writeFile("f", records);
        void* h = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
        // Reads target + 1 records so the target is the last one read; the 20000-byte buffer holds
        // every record whole.
        for (std::size_t i = 0; i <= c.target; ++i) ASSERT_EQ(read(h, 20000).status, POVFS_OK);
        // Same length, different seed: a rewrite only succeeds when the length matches the record
        // last read.
        records[c.target] = patternRecord(c.lengths[c.target], 777);
        ASSERT_EQ(write(h, records[c.target], POVFS_SEQ_REWRITE), POVFS_OK);
        // The following records still read back unchanged in the same open.
        for (std::size_t i = c.target + 1; i < records.size(); ++i) {
            EXPECT_EQ(read(h, 20000).data, records[i]);
        }
        ASSERT_EQ(close(h), POVFS_OK);
        // After the close the file holds the new record in place, with the framing of every record
        // around it intact.
        EXPECT_EQ(recordBytes("f"), framedRecords(records));
    }
}

TEST_F(SequentialFile, LongRewriteGoesStraightToTheFile) {
    std::vector<Bytes> records = {patternRecord(9000, 1), patternRecord(10, 2)};
    writeFile("f", records);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    // The 9000-byte record is longer than two 4096-byte blocks, so its rewrite cannot be held in
    // the buffers.
    ASSERT_EQ(read(h, 20000).status, POVFS_OK);
    records[0] = patternRecord(9000, 3);
    ASSERT_EQ(write(h, records[0], POVFS_SEQ_REWRITE), POVFS_OK);
    // Before the close, the file already holds the new record's first bytes.
    Bytes now = recordBytes("f");
    // Offset 4 skips the leading length word; the first 100 new bytes are in the file before any
    // close.
    EXPECT_TRUE(std::equal(records[0].begin(), records[0].begin() + 100, now.begin() + 4));
    ASSERT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(recordBytes("f"), framedRecords(records));
}

TEST_F(SequentialFile, RewriteIsRefusedWithoutARecordReadOrWithAnotherLength) {
    writeFile("f", {patternRecord(10, 1), patternRecord(20, 2)});
    const Bytes before = fileBytes("f");
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    // Refused before any read: there is no record last read to rewrite.
    EXPECT_EQ(write(h, patternRecord(10, 5), POVFS_SEQ_REWRITE), POVFS_IO_ERROR);
    ASSERT_EQ(read(h).status, POVFS_OK);
    // Lengths 11 and 9 against the 10-byte record just read are both refused; a rewrite must keep
    // the length.
    EXPECT_EQ(write(h, patternRecord(11, 5), POVFS_SEQ_REWRITE), POVFS_IO_ERROR);
    EXPECT_EQ(write(h, patternRecord(9, 5), POVFS_SEQ_REWRITE), POVFS_IO_ERROR);
    ASSERT_EQ(read(h).status, POVFS_OK);
    EXPECT_EQ(read(h).status, POVFS_END_OF_FILE);
    // After a read returns end of file the handle has no record last read, even though the second
    // record was read before.
    EXPECT_EQ(write(h, patternRecord(20, 5), POVFS_SEQ_REWRITE), POVFS_IO_ERROR)
        << "no record was read by the failed read";
    ASSERT_EQ(close(h), POVFS_OK);
    // None of the refused rewrites changed a byte of the file.
    EXPECT_EQ(fileBytes("f"), before);
}

TEST_F(SequentialFile, ReplaceLastWritten) {
    struct Case {
        const char* what;
        std::vector<std::size_t> lengths;  // written in a row
        std::size_t replacement;           // length of the record that replaces the last
    };
    // {4016 - 8 - 108, 100} is {3900, 100}: 80 + 3908 + 108 ends the second record at exactly
    // 4096; {4008} alone ends at 80 + 4016 = 4096; {4000, 100} has the second record cross 4096.
    const std::vector<Case> cases = {
        {"in the buffer", {100, 200}, 50},
        {"in the buffer, longer", {100, 200}, 9000},
        {"after a spill into a flushed block", {4000, 100}, 10},
        {"the only record, spilled", {5000}, 0},
        {"block exactly full", {4016 - 8 - 108, 100}, 7},
        {"block exactly full with one record", {4008}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a file that is only the header.
        ASSERT_EQ(create("f"), POVFS_OK);
        void* h = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
        std::vector<Bytes> records;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            records.push_back(patternRecord(c.lengths[i], i + 1));
            ASSERT_EQ(write(h, records.back()), POVFS_OK);
        }
        records.back() = patternRecord(c.replacement, 99);
        // A replacement may differ in length from the record it replaces, here from 0 up to 9000
        // bytes.
        ASSERT_EQ(write(h, records.back(), POVFS_SEQ_REPLACE), POVFS_OK);
        // Replacing again replaces the replacement.
        records.back() = patternRecord(c.replacement + 1, 98);
        ASSERT_EQ(write(h, records.back(), POVFS_SEQ_REPLACE), POVFS_OK);
        // A plain write after the replacements lands right after the last replacement.
        records.push_back(patternRecord(30, 50));
        ASSERT_EQ(write(h, records.back()), POVFS_OK);
        ASSERT_EQ(close(h), POVFS_OK);
        EXPECT_EQ(recordBytes("f"), framedRecords(records));
    }
}

TEST_F(SequentialFile, ReplaceWithoutAWriteIsRefused) {
    writeFile("f", {patternRecord(10, 1)});
    const Bytes before = fileBytes("f");
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_EXTEND, h), POVFS_OK);
    // The extend open has written nothing yet, so there is no last-written record to replace even
    // though the file holds one.
    EXPECT_EQ(write(h, patternRecord(4, 2), POVFS_SEQ_REPLACE), POVFS_IO_ERROR);
    ASSERT_EQ(close(h), POVFS_OK);
    // The refused replace left the file as it was.
    EXPECT_EQ(fileBytes("f"), before);
}

TEST_F(SequentialFile, ExtendAppendsAndInputOutputOverwritesFromTheFirstRecord) {
    const std::vector<Bytes> old = {patternRecord(5000, 1), patternRecord(20, 2)};
    writeFile("f", old);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_EXTEND, h), POVFS_OK);
    const Bytes added = patternRecord(3000, 3);
    ASSERT_EQ(write(h, added), POVFS_OK);
    ASSERT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(recordBytes("f"), framedRecords({old[0], old[1], added}));

    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    const Bytes first = patternRecord(100, 4);
    // An input-output open that writes before reading starts at the first record.
    ASSERT_EQ(write(h, first), POVFS_OK);
    ASSERT_EQ(close(h), POVFS_OK);
    // The close does not cut the file: only the first 108 bytes change, the new 100-byte record's
    // framing, and the old bytes after them stay.
    Bytes expected = framedRecords({old[0], old[1], added});
    const Bytes over = framedRecords({first});
    std::copy(over.begin(), over.end(), expected.begin());
    EXPECT_EQ(recordBytes("f"), expected);
}

// A write after reads lands right after the record last read; a read after writes sees
// what follows the written records.
TEST_F(SequentialFile, SwitchingBetweenReadingAndWritingKeepsTheFileConsistent) {
    // Three 3000-byte records (3008 framed) from offset 80 end at 3088, 6096 and 9104, so reads
    // and writes cross block boundaries.
    std::vector<Bytes> records = {patternRecord(3000, 1), patternRecord(3000, 2),
                                  patternRecord(3000, 3), patternRecord(10, 4)};
    writeFile("f", records);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    ASSERT_EQ(read(h).status, POVFS_OK);
    records[0] = patternRecord(3000, 5);
    // The rewrite and the write that follows need the first record read, and the write then goes
    // where the second record was.
    ASSERT_EQ(write(h, records[0], POVFS_SEQ_REWRITE), POVFS_OK);
    records[1] = patternRecord(3000, 6);  // same length: the framing of what follows holds
    ASSERT_EQ(write(h, records[1]), POVFS_OK);
    // Reading after the write continues with the record that followed the written one.
    EXPECT_EQ(read(h).data, records[2]);
    EXPECT_EQ(read(h).data, records[3]);
    // Read-first after reading to the end returns to the first record and sees its rewritten
    // bytes.
    auto first = read(h, 5000, POVFS_SEQ_READ_FIRST);
    EXPECT_EQ(first.data, records[0]);
    ASSERT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(recordBytes("f"), framedRecords(records));
}

TEST_F(SequentialFile, OpenStatuses) {
    writeFile("seq", {patternRecord(10, 1)});
    Bytes indexed = fileBytes("seq");
    // Header bytes 8 to 11 hold the four-letter tag written by create; the cases change one byte
    // of it in turn.
    indexed[11] = 'I';
    writeRaw("indexed", indexed);
    Bytes foreign = fileBytes("seq");
    foreign[9] = 'X';
    writeRaw("foreign", foreign);
    Bytes otherLetter = fileBytes("seq");
    otherLetter[11] = 'Q';
    writeRaw("other-letter", otherLetter);
    writeRaw("empty", {});
    const Bytes whole = fileBytes("seq");
    // A file of 40 bytes is shorter than the 80-byte header.
    writeRaw("truncated", Bytes(whole.begin(), whole.begin() + 40));
    std::filesystem::create_directory(path("dir"));

    const struct {
        const char* file;
        std::uint8_t mode;
        std::int16_t status;
    } cases[] = {
        {"seq", POVFS_OPEN_INPUT, POVFS_OK},
        {"seq", 1, POVFS_BAD_REQUEST},
        {"seq", 0x05, POVFS_BAD_REQUEST},  // only bits 0-1 select the mode
        {"seq", 0x14, POVFS_OK},           // bits 2 and 4 are ignored
        {"indexed", POVFS_OPEN_INPUT, POVFS_INDEXED_FILE},
        {"foreign", POVFS_OPEN_INPUT_OUTPUT, POVFS_NOT_OUR_FILE},
        {"other-letter", POVFS_OPEN_INPUT, POVFS_NOT_OUR_FILE},
        {"empty", POVFS_OPEN_INPUT, POVFS_ACCESS_DENIED},
        {"truncated", POVFS_OPEN_INPUT, POVFS_ACCESS_DENIED},
        {"dir", POVFS_OPEN_INPUT, POVFS_ACCESS_DENIED},
        {"missing", POVFS_OPEN_INPUT, POVFS_IO_ERROR},
        {"missing", POVFS_OPEN_EXTEND, POVFS_IO_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.file << " mode " << int(c.mode));
        // The handle variable is preset to a marker so a failed open can be shown to leave it as
        // it was.
        void* h = reinterpret_cast<void*>(0x1234);
        ASSERT_EQ(open(c.file, c.mode, h), c.status);
        if (c.status == POVFS_OK) {
            EXPECT_EQ(close(h), POVFS_OK);
        } else {
            EXPECT_EQ(h, reinterpret_cast<void*>(0x1234)) << "handle untouched on failure";
        }
    }
    // No open mode creates a missing file, extend included.
    EXPECT_FALSE(std::filesystem::exists(path("missing")));

    // A failed open leaves nothing locked behind.
    void* h = nullptr;
    // After the refused input-output open, another input-output open in the same process still
    // succeeds.
    ASSERT_EQ(open("indexed", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_INDEXED_FILE);
    ASSERT_EQ(open("seq", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    EXPECT_EQ(close(h), POVFS_OK);

    const std::string longName(300, 'n');
    // A 300-character name is refused by both open and create.
    EXPECT_EQ(open(longName, POVFS_OPEN_INPUT, h), POVFS_NAME_TOO_LONG);
    EXPECT_EQ(create(longName), POVFS_NAME_TOO_LONG);
    // Create on a directory is denied; in a directory that does not exist it fails as an
    // input-output error.
    EXPECT_EQ(create("dir"), POVFS_ACCESS_DENIED);
    EXPECT_EQ(create("no-such-dir/f"), POVFS_IO_ERROR);
}

TEST_F(SequentialFile, ShareModes) {
    writeFile("f", {patternRecord(10, 1)});
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, a), POVFS_OK);
    // Any number of input opens may share the file.
    EXPECT_EQ(open("f", POVFS_OPEN_INPUT, b), POVFS_OK) << "two readers share the file";
    EXPECT_EQ(close(b), POVFS_OK);
    void* c = nullptr;
    // While a reader holds the file, a writing open and a create are both refused, and the refused
    // create does not truncate the file.
    EXPECT_EQ(open("f", POVFS_OPEN_EXTEND, c), POVFS_SHARING_VIOLATION);
    EXPECT_EQ(create("f"), POVFS_SHARING_VIOLATION);
    EXPECT_EQ(recordBytes("f"), framedRecords({patternRecord(10, 1)})) << "create truncated";
    EXPECT_EQ(close(a), POVFS_OK);

    // A writing open, extend or input-output, excludes every other open, readers included.
    for (std::uint8_t mode : {POVFS_OPEN_INPUT_OUTPUT, POVFS_OPEN_EXTEND}) {
        ASSERT_EQ(open("f", mode, a), POVFS_OK);
        EXPECT_EQ(open("f", POVFS_OPEN_INPUT, b), POVFS_SHARING_VIOLATION);
        EXPECT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, b), POVFS_SHARING_VIOLATION);
        EXPECT_EQ(close(a), POVFS_OK);
    }
}

TEST_F(SequentialFile, RequestStatuses) {
    writeFile("f", {patternRecord(10, 1)});
    void* h = nullptr;
    std::uint32_t length = 0;
    // Unknown codes, with or without a handle.
    for (std::int16_t code : {0, 3, 9, 22, 24, 0x415, -1}) {
        EXPECT_EQ(call(code, nullptr, nullptr, nullptr), POVFS_BAD_REQUEST) << code;
    }
    // Null handle variable, and no handle variable at all.
    for (std::int16_t code :
         {POVFS_SEQ_CLOSE, POVFS_SEQ_WRITE, POVFS_SEQ_GET_ATTRIBUTES, POVFS_SEQ_REWRITE,
          POVFS_SEQ_REPLACE, POVFS_SEQ_READ_FIRST, POVFS_SEQ_READ_NEXT}) {
        h = nullptr;
        // Every request that needs a handle reports not open both for a null handle variable and
        // for a null pointer to it.
        EXPECT_EQ(call(code, &h, &length, &length), POVFS_NOT_OPEN) << code;
        EXPECT_EQ(call(code, nullptr, &length, &length), POVFS_NOT_OPEN) << code;
    }
    // An open with no handle variable to receive the handle is refused the same way.
    EXPECT_EQ(call(POVFS_SEQ_OPEN, nullptr, nullptr, nullptr, path("f"), 0), POVFS_NOT_OPEN);

    // A closed handle: close clears the variable.
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    ASSERT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(h, nullptr);
    // After a close has nulled the variable, a second close and a read both report not open.
    EXPECT_EQ(close(h), POVFS_NOT_OPEN);
    EXPECT_EQ(read(h).status, POVFS_NOT_OPEN);

    // Writes on an input open are refused and change nothing.
    const Bytes before = fileBytes("f");
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), POVFS_OK);
    // Each kind of write, rewrite and replace included, is refused on an input open, even after a
    // read.
    EXPECT_EQ(write(h, patternRecord(5, 2)), POVFS_IO_ERROR);
    ASSERT_EQ(read(h).status, POVFS_OK);
    EXPECT_EQ(write(h, patternRecord(10, 2), POVFS_SEQ_REWRITE), POVFS_IO_ERROR);
    EXPECT_EQ(write(h, patternRecord(10, 2), POVFS_SEQ_REPLACE), POVFS_IO_ERROR);
    // Missing length or record arguments.
    EXPECT_EQ(call(POVFS_SEQ_READ_NEXT, &h, &length, nullptr), POVFS_IO_ERROR);
    length = 5;
    EXPECT_EQ(call(POVFS_SEQ_READ_NEXT, &h, nullptr, &length), POVFS_IO_ERROR);
    // Get attributes with no output area reports out of memory.
    EXPECT_EQ(call(POVFS_SEQ_GET_ATTRIBUTES, &h, nullptr, nullptr), POVFS_OUT_OF_MEMORY);
    EXPECT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(fileBytes("f"), before);

    FileAttributes a = defaultAttributes();
    // Create without a name, and create with a name but without attributes, both fail.
    EXPECT_EQ(call(POVFS_SEQ_CREATE, nullptr, &a, &length), POVFS_IO_ERROR) << "no name";
    EXPECT_EQ(call(POVFS_SEQ_CREATE, nullptr, nullptr, &length, path("g")), POVFS_IO_ERROR);
}

// Damaged files: a length word pointing past the end, a file cut inside a record.
TEST_F(SequentialFile, DamagedRecordsEndWithEndOfFile) {
    // The second record's leading length is at 80 + 18 = 98, right after the framed 10-byte first
    // record.
    const std::vector<Bytes> records = {patternRecord(10, 1), patternRecord(5000, 2)};
    writeFile("f", records);
    Bytes bytes = fileBytes("f");
    const std::vector<std::pair<const char*, Bytes>> damaged = {
        {"huge length",
         [&] {
             Bytes b = bytes;
             // Sets the second record's leading length to 0x7FFFFFFF, far past the end of the
             // file.
             b[80 + 18] = 0xFF, b[80 + 19] = 0xFF, b[80 + 20] = 0xFF, b[80 + 21] = 0x7F;
             return b;
         }()},
        {"cut in the data", Bytes(bytes.begin(), bytes.end() - 100)},
        {"cut in the trailing length", Bytes(bytes.begin(), bytes.end() - 2)},
        {"cut in the leading length", Bytes(bytes.begin(), bytes.begin() + 80 + 18 + 2)},
    };
    for (const auto& [what, content] : damaged) {
        SCOPED_TRACE(what);
        writeRaw("d", content);
        void* h = nullptr;
        // Damage inside a record does not stop the open; the first record still reads whole.
        ASSERT_EQ(open("d", POVFS_OPEN_INPUT, h), POVFS_OK);
        EXPECT_EQ(read(h).data, records[0]);
        // A 6000-byte buffer fits the 5000-byte record, so end of file here comes from the damage
        // and not from the buffer.
        EXPECT_EQ(read(h, 6000).status, POVFS_END_OF_FILE);
        EXPECT_EQ(read(h).status, POVFS_END_OF_FILE);
        EXPECT_EQ(close(h), POVFS_OK);
    }
}

// A close whose buffered data cannot be written returns the error and keeps the block;
// once the cause is gone the close can be repeated and nothing is lost.
TEST_F(SequentialFile, FailedCloseLeavesTheBlockUsable) {
    ASSERT_EQ(create("f"), POVFS_OK);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    const std::vector<Bytes> records = {patternRecord(3000, 1), patternRecord(3000, 2)};

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of ending the
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // With 3008-byte framed records from offset 80, the second record crosses 4096: its write
    // flushes the full first block, and the remaining 2000 bytes stay in the buffer for the close.
    limited.rlim_cur = 4096;  // the first block fits, the partial block does not
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    EXPECT_EQ(write(h, records[0]), POVFS_OK);
    EXPECT_EQ(write(h, records[1]), POVFS_OK);
    const std::int16_t failed = close(h);
    // The limit and the handler are restored before the checks, so a failed assertion cannot leave
    // them in place.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(failed, POVFS_IO_ERROR);
    // The failed close keeps the handle and its buffer, so the close can be repeated once the
    // limit is lifted.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(h, nullptr);
    // The repeated close wrote the buffered tail: both records are in the file whole.
    EXPECT_EQ(recordBytes("f"), framedRecords(records));
}

// A write whose block cannot be flushed is taken back whole.
TEST_F(SequentialFile, FailedWriteLeavesNoTornRecord) {
    ASSERT_EQ(create("f"), POVFS_OK);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    const Bytes kept = patternRecord(1000, 1);
    ASSERT_EQ(write(h, kept), POVFS_OK);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // 80 + 1008 + 20008 = 21096 bytes would pass the 12288-byte limit, so flushing the big
    // record's blocks fails partway.
    limited.rlim_cur = 3 * 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::int16_t failed = write(h, patternRecord(20000, 2));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(failed, POVFS_IO_ERROR);
    const Bytes next = patternRecord(10, 3);
    // The failed record was taken back entirely, so the next write follows the kept record
    // directly.
    ASSERT_EQ(write(h, next), POVFS_OK);
    ASSERT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(recordBytes("f"), framedRecords({kept, next}));
}

TEST(SequentialExport, EntryPointIsExportedUnderItsExactName) {
    // Loads the shared library itself, so the entry point is found by its exported name and not
    // through this test's link.
    void* lib = ::dlopen("libpovroqfs.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto* entry = reinterpret_cast<decltype(&_povpSeqFS)>(::dlsym(lib, "_povpSeqFS"));
    ASSERT_NE(entry, nullptr);
    // Called with null arguments, request code 9 is refused as a bad request, as it is in
    // RequestStatuses.
    EXPECT_EQ(entry(9, nullptr, nullptr, nullptr, nullptr, 0), POVFS_BAD_REQUEST);
    // The helper named here must not be exported from the library.
    EXPECT_EQ(::dlsym(lib, "sequentialStatusFromSystemError"), nullptr);
}

}  // namespace
}  // namespace qel::filesys::testing
