// Callers that break the rules of _povpSeqFS: missing arguments, records longer than the
// file's maximum (up to lengths no caller's area could hold), handles of closed files and
// pointers to junk. Each gets a status and leaves the file as it was; none may crash or
// read past the caller's area (the suite runs under the address sanitizer).
#include <cstring>

#include "sequential_test_support.h"

namespace qel::filesys::testing {
namespace {

using SequentialHostileCall = SeqFileTest;

constexpr std::int16_t kBlockRequests[] = {
    POVFS_SEQ_CLOSE,   POVFS_SEQ_WRITE,      POVFS_SEQ_GET_ATTRIBUTES, POVFS_SEQ_REWRITE,
    POVFS_SEQ_REPLACE, POVFS_SEQ_READ_FIRST, POVFS_SEQ_READ_NEXT};

TEST_F(SequentialHostileCall, MissingArgumentsGiveAStatusAndChangeNothing) {
    writeFile("f", {patternRecord(10, 1), patternRecord(20, 2)});
    const Bytes before = fileBytes("f");
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    Bytes record = patternRecord(10, 3);
    for (std::int16_t request : {POVFS_SEQ_READ_FIRST, POVFS_SEQ_READ_NEXT, POVFS_SEQ_REWRITE,
                                 POVFS_SEQ_WRITE, POVFS_SEQ_REPLACE}) {
        SCOPED_TRACE(request);
        std::uint32_t length = 10;
        EXPECT_EQ(call(request, &h, nullptr, &length), POVFS_IO_ERROR);
        EXPECT_EQ(call(request, &h, record.data(), nullptr), POVFS_IO_ERROR);
        EXPECT_EQ(length, 10u);
    }
    EXPECT_EQ(call(POVFS_SEQ_GET_ATTRIBUTES, &h, nullptr, nullptr), POVFS_OUT_OF_MEMORY);
    EXPECT_EQ(call(POVFS_SEQ_CREATE, nullptr, nullptr, nullptr, path("g")), POVFS_IO_ERROR);
    // What a request does not read may be missing: a record of length 0 needs no area,
    // create ignores the length word, close reads neither.
    EXPECT_EQ(read(h, 100, POVFS_SEQ_READ_FIRST).data, patternRecord(10, 1));
    FileAttributes a = defaultAttributes();
    EXPECT_EQ(call(POVFS_SEQ_CREATE, nullptr, &a, nullptr, path("g")), POVFS_OK);
    EXPECT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(fileBytes("f"), before);

    ASSERT_EQ(open("g", POVFS_OPEN_EXTEND, h), POVFS_OK);
    std::uint32_t zero = 0;
    EXPECT_EQ(call(POVFS_SEQ_WRITE, &h, nullptr, &zero), POVFS_OK);
    EXPECT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(recordBytes("g"), framedRecords({Bytes{}}));
}

// Lengths above the file's maximum record length are refused before a byte is copied, so
// that a wild length cannot read past the caller's record.
TEST_F(SequentialHostileCall, RecordsLongerThanTheMaximumAreRefused) {
    FileAttributes a = defaultAttributes();
    a.maxRecordLength = 100;
    ASSERT_EQ(create("f", a), POVFS_OK);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    const Bytes first = patternRecord(100, 1);
    ASSERT_EQ(write(h, first), POVFS_OK);
    Bytes small = patternRecord(16, 2);
    for (std::uint32_t wild : {101u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(wild);
        for (std::int16_t request : {POVFS_SEQ_WRITE, POVFS_SEQ_REPLACE}) {
            std::uint32_t length = wild;
            EXPECT_EQ(call(request, &h, small.data(), &length), POVFS_IO_ERROR);
        }
    }
    // The record last written can still be replaced.
    const Bytes replaced = patternRecord(100, 3);
    EXPECT_EQ(write(h, replaced, POVFS_SEQ_REPLACE), POVFS_OK);
    EXPECT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(recordBytes("f"), framedRecords({replaced}));

    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    ASSERT_EQ(read(h).status, POVFS_OK);
    std::uint32_t length = 0xFFFFFFFFu;
    EXPECT_EQ(call(POVFS_SEQ_REWRITE, &h, small.data(), &length), POVFS_IO_ERROR);
    EXPECT_EQ(close(h), POVFS_OK);
    EXPECT_EQ(recordBytes("f"), framedRecords({replaced}));
}

void expectNotOpen(void* handle) {
    for (std::int16_t request : kBlockRequests) {
        SCOPED_TRACE(request);
        void* copy = handle;
        FileAttributes attributes{};
        std::uint32_t length = sizeof attributes;
        EXPECT_EQ(_povpSeqFS(request, &copy, &attributes, &length, nullptr, 0), POVFS_NOT_OPEN);
        EXPECT_EQ(copy, handle);
    }
}

TEST_F(SequentialHostileCall, HandlesOfNoLiveOpenGiveNotOpen) {
    writeFile("f", {patternRecord(10, 1)});
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), POVFS_OK);
    void* stale = h;
    ASSERT_EQ(close(h), POVFS_OK);
    {
        SCOPED_TRACE("a stale copy of a closed handle");
        expectNotOpen(stale);
    }
    {
        SCOPED_TRACE("a local buffer of junk");
        alignas(std::max_align_t) unsigned char junk[sizeof(void*) * 1024];
        std::memset(junk, 0x5A, sizeof junk);
        expectNotOpen(junk);
        void* inner = nullptr;
        std::memcpy(&inner, junk, sizeof inner);
        expectNotOpen(inner);
    }
}

}  // namespace
}  // namespace qel::filesys::testing
