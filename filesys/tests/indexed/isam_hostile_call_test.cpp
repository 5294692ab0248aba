// Callers that break the rules of _povpIsam: missing arguments, wild lengths, handles of
// closed files, handles of the other organisation and pointers to junk. Each gets a status
// and leaves the file as it was; none may crash or touch freed memory (the suite runs
// under the address sanitizer).
#include <gtest/gtest.h>

#include <cstring>

#include "indexed/isam_test_support.h"

namespace qel::filesys::indexed::testing {
namespace {

// Drives _povpIsam directly with arguments that break its rules and checks that each call returns
// a status and leaves the file as it was. The fixture builds a three-record file with a primary
// key and an alternate key that allows duplicates. contents() snapshots every record by both keys,
// so a test can compare the file before and after its calls. expectNotOpen runs each request in
// kRecordRequests against a handle that is no live indexed open and expects POVFS_NOT_OPEN. Create
// and open are not in the list because they take no open handle.
constexpr int kRecordRequests[] = {POVFS_ISAM_DELETE,
                                   POVFS_ISAM_WRITE,
                                   POVFS_ISAM_GET_ATTRIBUTES,
                                   POVFS_ISAM_REWRITE,
                                   POVFS_ISAM_READ_EQUAL,
                                   POVFS_ISAM_READ_GREATER,
                                   POVFS_ISAM_READ_GREATER_EQUAL,
                                   POVFS_ISAM_READ_LESS_EQUAL,
                                   POVFS_ISAM_READ_LESS,
                                   POVFS_ISAM_READ_FIRST,
                                   POVFS_ISAM_READ_LAST,
                                   POVFS_ISAM_READ_NEXT,
                                   POVFS_ISAM_READ_CURRENT,
                                   POVFS_ISAM_READ_PREVIOUS,
                                   POVFS_ISAM_POSITION_EXACT,
                                   POVFS_ISAM_CLOSE};

// Records "PPPP AAA tail": primary key at 1 (4 bytes), alternate key at 6 (3 bytes).
class IsamHostileCallTest : public IsamTest {
  protected:
    void SetUp() override {
        IsamTest::SetUp();
        ASSERT_EQ(create("f", 8, 100, {{1, 4}, {6, 3, true}}), 0);
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h_), 0);
        // The alternate keys all differ, so each write returns 0 rather than a duplicate status.
        for (const char* r : {"0010 AAA one", "0020 BBB two", "0030 CCC three"})
            ASSERT_EQ(write(h_, r), 0);
    }
    // Every record, by key 0 and by key 1.
    std::string contents() {
        // Both passes are joined with "|", so a change to any record or to either index's order
        // changes the string.
        std::string all;
        for (int k : {0, 1})
            for (Result r = read(h_, POVFS_ISAM_READ_FIRST, k); r.status == 0;
                 r = read(h_, POVFS_ISAM_READ_NEXT, k))
                all += r.record + "|";
        return all;
    }
    void* h_ = nullptr;
};

TEST_F(IsamHostileCallTest, MissingArgumentsGiveAStatusAndChangeNothing) {
    const std::string before = contents();
    // Names which of the three pointer arguments is passed as null in a case.
    enum Missing { kData, kLength, kKey };
    struct Case {
        int request;
        Missing missing;
        std::uint32_t length;  // the length word when it is there
        int option;
        int status;
    };
    std::vector<Case> cases;
    // Length 12 is within the file's limits, so only the missing pointer can explain status 2.
    for (int request : {POVFS_ISAM_WRITE, POVFS_ISAM_REWRITE})
        for (Missing m : {kData, kLength, kKey}) cases.push_back({request, m, 12, 0, 2});
    for (int request :
         {POVFS_ISAM_READ_EQUAL, POVFS_ISAM_READ_GREATER, POVFS_ISAM_READ_GREATER_EQUAL,
          POVFS_ISAM_READ_LESS_EQUAL, POVFS_ISAM_READ_LESS, POVFS_ISAM_READ_FIRST,
          POVFS_ISAM_READ_LAST, POVFS_ISAM_READ_NEXT, POVFS_ISAM_READ_CURRENT,
          POVFS_ISAM_READ_PREVIOUS, POVFS_ISAM_POSITION_EXACT}) {
        for (int k : {0, 1}) {
            cases.push_back({request, kData, 100, k, 2});
            cases.push_back({request, kLength, 100, k, 2});
            cases.push_back({request, kKey, 100, k, 2});
            // A length word of 0 makes a read a start that needs no record area, but the key area
            // is still required, so a missing key still gives 2.
            cases.push_back({request, kKey, 0, k, 2});
        }
    }
    // Exact positioning by an alternate key takes the primary key from the record area.
    cases.push_back({POVFS_ISAM_POSITION_EXACT, kData, 0, 1, 2});
    // Attribute requests with no area or no length word return POVFS_OUT_OF_MEMORY instead of 2.
    cases.push_back({POVFS_ISAM_GET_ATTRIBUTES, kData, 1000, 0, POVFS_OUT_OF_MEMORY});
    cases.push_back({POVFS_ISAM_GET_ATTRIBUTES, kLength, 0, 0, POVFS_OUT_OF_MEMORY});
    for (const Case& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request) + " missing " +
                     std::to_string(int(c.missing)) + " length " + std::to_string(c.length) +
                     " key " + std::to_string(c.option));
        // Each call starts positioned on 0020, so rewrite and the relative reads have a current
        // record they could act on.
        ASSERT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 0, "0020", 0).status, 0);
        char record[128];
        // 17 bytes include the terminator, so EXPECT_STREQ can compare the area after the call.
        std::memcpy(record, "0020 ZZZ changed", 17);
        char key[8] = "0020";
        std::uint32_t length = c.length;
        EXPECT_EQ(_povpIsam(std::int16_t(c.request), &h_, c.missing == kData ? nullptr : record,
                            c.missing == kLength ? nullptr : &length,
                            c.missing == kKey ? nullptr : key, std::uint8_t(c.option)),
                  c.status);
        // None of the caller's buffers may be written by a refused request.
        EXPECT_EQ(length, c.length) << "the length word is left alone";
        EXPECT_STREQ(key, "0020");
        EXPECT_STREQ(record, "0020 ZZZ changed");
    }
    EXPECT_EQ(contents(), before);
}

// What a request does not read may be missing.
TEST_F(IsamHostileCallTest, ArgumentsARequestDoesNotReadMayBeNull) {
    char key[8] = "0020";
    // A length word of 0 makes each read below only position and fill the key.
    std::uint32_t length = 0;
    // A start (length word 0) positions without a record area.
    EXPECT_EQ(_povpIsam(POVFS_ISAM_READ_GREATER_EQUAL, &h_, nullptr, &length, key, 0), 0);
    // Without a record area, next still moves from 0020 to 0030 and writes the new key into key.
    EXPECT_EQ(_povpIsam(POVFS_ISAM_READ_NEXT, &h_, nullptr, &length, key, 0), 0);
    EXPECT_STREQ(key, "0030");
    // Exact positioning by key 0 uses the key value alone, so a null record area is enough.
    EXPECT_EQ(_povpIsam(POVFS_ISAM_POSITION_EXACT, &h_, nullptr, &length, key, 0), 0);
    // Delete acts on the current record, 0030, which the next line confirms is gone.
    EXPECT_EQ(_povpIsam(POVFS_ISAM_DELETE, &h_, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 0, "0030").status, POVFS_NO_RECORD);
    // Room for the file attributes plus one description for each of the file's two keys.
    std::vector<std::uint8_t> attributes(sizeof(FileAttributes) + 2 * sizeof(KeyDescription));
    length = std::uint32_t(attributes.size());
    EXPECT_EQ(_povpIsam(POVFS_ISAM_GET_ATTRIBUTES, &h_, attributes.data(), &length, nullptr, 0), 0);
    // Create ignores the length word.
    auto raw = this->attributes(8, 100, {{1, 4}}, 1);
    // Create takes no handle and no length word; the path travels in the key argument.
    EXPECT_EQ(_povpIsam(POVFS_ISAM_CREATE, nullptr, raw.data(), nullptr,
                        const_cast<char*>(path("g").c_str()), 0),
              0);
    // Close sets the caller's handle to null.
    EXPECT_EQ(_povpIsam(POVFS_ISAM_CLOSE, &h_, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(h_, nullptr);
}

TEST_F(IsamHostileCallTest, RecordsLongerThanTheFileAllowsAreRefused) {
    const std::string before = contents();
    char record[16] = "0040 DDD four";
    char key[8] = {};
    // 101 is one past the file's largest record; the other two are the largest signed and unsigned
    // 32-bit values.
    for (std::uint32_t wild : {101u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(wild);
        for (int request : {POVFS_ISAM_WRITE, POVFS_ISAM_REWRITE}) {
            // Repositioned each time, so rewrite has a current record and is refused only for the
            // length.
            ASSERT_EQ(read(h_, POVFS_ISAM_READ_EQUAL, 0, "0030", 0).status, 0);
            std::uint32_t length = wild;
            EXPECT_EQ(_povpIsam(std::int16_t(request), &h_, record, &length, key, 0),
                      POVFS_RECORD_TOO_SHORT);
        }
    }
    EXPECT_EQ(contents(), before);
}

// Every request but create and open on a handle that is not a live indexed open.
void expectNotOpen(void* handle) {
    for (int request : kRecordRequests) {
        SCOPED_TRACE(request);
        // Each request gets its own copy, because a request such as close may write through the
        // pointer, and the next request must see the original handle again.
        void* copy = handle;
        char record[128] = "0010 AAA one";
        char key[8] = "0010";
        std::uint32_t length = sizeof record;
        EXPECT_EQ(_povpIsam(std::int16_t(request), &copy, record, &length, key, 0), POVFS_NOT_OPEN);
    }
}

TEST_F(IsamHostileCallTest, HandlesOfNoLiveOpenGiveNotOpen) {
    {
        SCOPED_TRACE("a stale copy of a closed handle");
        // The value is kept before close nulls h_, so it points at a handle that has been
        // released.
        void* stale = h_;
        ASSERT_EQ(close(h_), 0);
        EXPECT_EQ(h_, nullptr);
        expectNotOpen(stale);
    }
    {
        SCOPED_TRACE("a local buffer of junk");
        // Filled with 0xA5 and aligned, so any pointer-sized field read from it is aligned but
        // holds junk.
        alignas(std::max_align_t) unsigned char junk[4096];
        std::memset(junk, 0xA5, sizeof junk);
        expectNotOpen(junk);
        void* inner = nullptr;
        // The first pointer-sized bytes of the junk are also tried as a handle value.
        std::memcpy(&inner, junk, sizeof inner);
        expectNotOpen(inner);
    }
    {
        SCOPED_TRACE("a sequential file's handle");
        FileAttributes a{};
        a.maxRecordLength = 100;
        const std::string name = path("seq");
        ASSERT_EQ(
            _povpSeqFS(POVFS_SEQ_CREATE, nullptr, &a, nullptr, const_cast<char*>(name.c_str()), 0),
            0);
        void* seq = nullptr;
        ASSERT_EQ(_povpSeqFS(POVFS_SEQ_OPEN, &seq, nullptr, nullptr,
                             const_cast<char*>(name.c_str()), POVFS_OPEN_INPUT_OUTPUT),
                  0);
        // A live sequential handle must still be refused by the indexed entry point.
        expectNotOpen(seq);
        ASSERT_EQ(_povpSeqFS(POVFS_SEQ_CLOSE, &seq, nullptr, nullptr, nullptr, 0), 0);
    }
    {
        SCOPED_TRACE("an indexed handle given to the sequential entry point");
        void* h = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), 0);
        void* copy = h;
        char record[16] = {};
        std::uint32_t length = sizeof record;
        // The reverse case: the sequential entry point must refuse an indexed handle for reads,
        // writes and close.
        for (std::int16_t request : {POVFS_SEQ_READ_NEXT, POVFS_SEQ_WRITE, POVFS_SEQ_CLOSE})
            EXPECT_EQ(_povpSeqFS(request, &copy, record, &length, nullptr, 0), POVFS_NOT_OPEN);
        // After the refused calls, including a refused close, the indexed handle still works.
        EXPECT_EQ(read(h, POVFS_ISAM_READ_FIRST).record, "0010 AAA one");
        ASSERT_EQ(close(h), 0);
    }
}

}  // namespace
}  // namespace qel::filesys::indexed::testing
