/*
 * Checks the trace writer and its formatting helpers through their visible output: which lines
 * each QELTROPT level lets through, where QELTROUT sends them, the timestamped prefix, line-feed
 * handling, and the text produced by traceCmComp, QELDump and traceError. Settings are read once
 * and cached, so each test resets them through forgetTraceSettings, mostly via ScopedTrace, before
 * tracing. Under AddressSanitizer one test also counts heap allocations through the sanitizer's
 * malloc hook to show that suppressed lines cost nothing; in other builds it is skipped.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "qel40api.h"
#include "test_support.h"
#include "trace_writer.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace {

using qel::test::ScopedEnv;
using qel::test::ScopedTrace;
using qel::test::ScratchDir;

// Matches the prefix of each prefixed line: month, day and time to the millisecond in angle
// brackets, then two colon-separated numbers of at least four digits in square brackets, then a
// blank.
const std::string kPrefix =
    R"(<(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3]\d [0-2]\d:[0-5]\d:[0-6]\d\.\d{3}>\[\d{4,}:\d{4,}\] )";

TEST(Trace, WithoutSettingsOnlyErrorLinesGoToTheDefaultFile) {
    ScratchDir dir;
    ScopedEnv level("QELTROPT", std::nullopt);
    ScopedEnv file("QELTROUT", std::nullopt);
    // Both variables are unset, so forgetting the cache makes the next trace read the defaults:
    // the file qeltrace.out and error lines only.
    qel::api::forgetTraceSettings();
    trace(TRACE_INFO, "information");
    trace(TRACE_ENTRY, "entry");
    trace(TRACE_ERROR, "an error");
    const auto lines = qel::test::splitLines(qel::test::readFile("qeltrace.out"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kPrefix + "an error"))) << lines[0];
    qel::api::forgetTraceSettings();
}

TEST(Trace, LevelsSelectTheLinesWritten) {
    struct Case {
        const char* level;
        std::vector<std::string> expected;  // regex per line
    };
    // Levels 0, non-numeric, negative and 65535 write nothing. Level 1 writes errors only. Level 2
    // adds entry, exit, information and type 6, with entry marked -> and exit <-. Level 3 also
    // writes the raw line, without a prefix. Level 4 writes the same as level 2.
    const std::vector<Case> cases = {
        {"0", {}},
        {"abc", {}},
        {"-1", {}},
        {"65535", {}},
        {"1", {kPrefix + "E"}},
        {"2", {kPrefix + "->N", kPrefix + "<-X", kPrefix + "E", kPrefix + "I", kPrefix + "S"}},
        {"3", {kPrefix + "->N", kPrefix + "<-X", kPrefix + "E", kPrefix + "I", kPrefix + "S", "R"}},
        {"4", {kPrefix + "->N", kPrefix + "<-X", kPrefix + "E", kPrefix + "I", kPrefix + "S"}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        ScopedTrace scope(c.level);
        trace(TRACE_ENTRY, "N");
        trace(TRACE_EXIT, "X");
        trace(TRACE_ERROR, "E");
        trace(TRACE_INFO, "I");
        trace(6, "S");
        trace(TRACE_RAW, "R");
        const auto lines = scope.lines();
        ASSERT_EQ(lines.size(), c.expected.size()) << "level " << c.level;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], std::regex(c.expected[i])))
                << "level " << c.level << ": " << lines[i];
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Counts the heap allocations of the whole process while armed.
struct AllocationCounter {
    // armed limits counting to the loop under test, so allocations made by gtest and by setup stay
    // out of count.
    static inline bool armed = false;
    static inline long count = 0;
    static void onMalloc(const volatile void*, size_t) {
        if (armed) ++count;
    }
    static void onFree(const volatile void*) {}
    AllocationCounter() {
        // The static local installs the hooks once per process, however many counters are built.
        // onFree does nothing because only allocations are counted.
        static const bool installed = [] {
            __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
            return true;
        }();
        (void)installed;
    }
};
#endif

// Every call pays for its entry, exit and information lines, so a line the level drops
// must cost neither storage nor the trace file.
TEST(Trace, SuppressedLinesAllocateNothingAndTouchNoFile) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocations are counted through the sanitizer's hooks";
#else
    AllocationCounter counter;
    Cmcomp err{};
    CMSetCurrentHandle(nullptr, &err);
    for (const char* level : {"1", "0", "-1"}) {
        ScratchDir dir;
        ScopedTrace scope(level);
        SessionBlock* session = nullptr;
        int32_t forceNew = 0;
        ASSERT_EQ(CMINIT(&session, &err, 0, &forceNew), 0);
        const unsigned char bytes[] = {0x00, 0xF3};
        // Counting starts after the first CMINIT, so only the traced calls and the shared CMINIT
        // and CMCLOSE inside the loop are measured.
        AllocationCounter::count = 0;
        AllocationCounter::armed = true;
        for (int round = 0; round < 3; ++round) {
            for (uint32_t type : {0u, 1u, 5u, 6u, 7u, 9u}) trace(type, "suppressed");
            QELDump(2, bytes);
            qel::api::traceText(TRACE_INFO, "suppressed");
            qel::api::traceWithHandle(TRACE_INFO, "Session handle returned: ", session);
            qel::api::traceSessionEntry("CMCALL", session);
            qel::api::traceSessionExit("CMCALL", session);
            // a shared block: the second CMINIT and its CMCLOSE only count references
            SessionBlock* again = nullptr;
            CMINIT(&again, &err, 0, &forceNew);
            CMCLOSE(again, &err);
        }
        AllocationCounter::armed = false;
        EXPECT_EQ(AllocationCounter::count, 0) << "level " << level;
        // None of the three levels writes these lines, so trace.out is never created.
        EXPECT_FALSE(std::filesystem::exists("trace.out")) << "level " << level;
        CMCLOSE(session, &err);
    }
#endif
}

TEST(Trace, UnknownTypesAreMarked) {
    ScratchDir dir;
    ScopedTrace scope("2");
    // At level 2 each of these types is written with the UNKNOWN TRACE FLAG marker instead of
    // being dropped.
    for (uint32_t type : {2u, 3u, 7u, 8u, 10u, 0xFFFFFFFFu}) trace(type, "odd");
    const auto lines = scope.lines();
    ASSERT_EQ(lines.size(), 6u);
    for (const auto& line : lines)
        EXPECT_TRUE(
            std::regex_match(line, std::regex(kPrefix + R"(\*\*\* UNKNOWN TRACE FLAG: odd)")))
            << line;
}

TEST(Trace, LineFeedIsAddedOnlyWhenTheTextHasNone) {
    ScratchDir dir;
    ScopedTrace scope("3");
    trace(TRACE_RAW, "ends\n");
    trace(TRACE_RAW, "mid\ndle");
    trace(TRACE_RAW, "plain");
    trace(TRACE_RAW, "");
    // A line feed is added only when the text contains none anywhere: ends and mid/dle stay as
    // given, while plain and the empty text each get one.
    EXPECT_EQ(scope.text(), "ends\nmid\ndleplain\n\n");
}

TEST(Trace, VeryLongTextIsWrittenWhole) {
    ScratchDir dir;
    ScopedTrace scope("3");
    // 200000 bytes, far past the 1023 characters that traceError keeps, come out whole.
    const std::string text(200000, 'x');
    trace(TRACE_RAW, text.c_str());
    EXPECT_EQ(scope.text(), text + "\n");
}

TEST(Trace, SettingsAreReadOnlyOnce) {
    ScratchDir dir;
    ScopedTrace scope("2", "first.out");
    trace(TRACE_INFO, "one");
    ScopedEnv level("QELTROPT", "0");
    ScopedEnv file("QELTROUT", "second.out");
    // The ScopedEnv changes after the first line do not reset the cache, so two still goes to
    // first.out at level 2, giving two lines there.
    trace(TRACE_INFO, "two");
    EXPECT_EQ(qel::test::splitLines(qel::test::readFile("first.out")).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists("second.out"));
}

TEST(Trace, UnwritableFileIsIgnored) {
    ScratchDir dir;
    // The path lies inside a missing directory; the writer neither creates the directory nor fails
    // the call.
    ScopedTrace scope("2", "no/such/dir/trace.out");
    trace(TRACE_ERROR, "lost");  // nothing to check but that the call returns
    EXPECT_FALSE(std::filesystem::exists("no"));
}

TEST(TraceCmComp, FormatsReasonAndInserts) {
    struct Case {
        int32_t reason;
        int32_t count;
        std::vector<std::string> inserts;
        std::string expected;
    };
    // 7045, 7025 and 7000 give QEL plus the reason, with inserts 1 to insertCount. 1234, -5 and
    // 10000 give REASON CODE, show insert 1 after QEL as the message ID, and list inserts from 2
    // up to insertCount.
    const std::vector<Case> cases = {
        {7045,
         3,
         {"InitDriver", "qeltcp", "126"},
         "QEL7045, INSERT 1: InitDriver, INSERT 2: qeltcp, INSERT 3: 126"},
        {1234, 2, {"9999E", "X"}, "REASON CODE: 1234, MESSAGE ID: QEL9999E, INSERT 2: X"},
        {7025, 0, {"ignored"}, "QEL7025"},
        {7000, 1, {"PGM", "not listed"}, "QEL7000, INSERT 1: PGM"},
        {-5, 0, {"ID"}, "REASON CODE: -5, MESSAGE ID: QELID"},
        {10000, 1, {"77"}, "REASON CODE: 10000, MESSAGE ID: QEL77"},
    };
    for (const auto& c : cases) {
        Cmcomp err{};
        err.reasonCode = c.reason;
        err.insertCount = c.count;
        for (std::size_t i = 0; i < c.inserts.size(); ++i)
            std::snprintf(err.inserts[i], sizeof err.inserts[i], "%s", c.inserts[i].c_str());
        char out[QEL_CMCOMP_TEXT_MAX];
        traceCmComp(&err, out);
        EXPECT_EQ(std::string(out), c.expected);
    }
}

TEST(TraceCmComp, UnterminatedInsertsAndWildCountsStayInTheBuffer) {
    Cmcomp err{};
    err.reasonCode = 12;
    // An insertCount of 99 is held to the ten inserts shown, and each unterminated insert is read
    // no further than 72 bytes.
    err.insertCount = 99;
    std::memset(err.inserts, 'A', sizeof err.inserts);
    char out[QEL_CMCOMP_TEXT_MAX + 1];
    // The extra byte and the 0x55 fill make a missing terminator show up as text of at least
    // QEL_CMCOMP_TEXT_MAX characters.
    std::memset(out, 0x55, sizeof out);
    traceCmComp(&err, out);
    const std::string text(out);
    EXPECT_LT(text.size(), static_cast<std::size_t>(QEL_CMCOMP_TEXT_MAX));
    EXPECT_NE(text.find(", INSERT 10: " + std::string(72, 'A')), std::string::npos);
    EXPECT_EQ(text.find(", INSERT 11"), std::string::npos);
}

TEST(QELDump, WritesAnEmptyLineThenEachByteInHex) {
    ScratchDir dir;
    ScopedTrace scope("2");
    const unsigned char bytes[] = {0x00, 0x0F, 0xF3};
    QELDump(3, bytes);
    const auto lines = scope.lines();
    ASSERT_EQ(lines.size(), 4u);
    // Bytes print in lower-case hex without leading zeros, 0x00 as 0 and 0x0F as f, each on its
    // own prefixed line after an empty one.
    const std::vector<std::string> texts = {"", "0", "f", "f3"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(kPrefix + texts[i]))) << lines[i];
}

// A dump the level drops does no work per byte: the bytes are not even read.
TEST(QELDump, DroppedDumpDoesNotLookAtTheBytes) {
    const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // This page faults on any read, so if the dump looked at a byte at level 1 or 0, the test
    // would crash.
    void* unreadable = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unreadable, MAP_FAILED);
    for (const char* level : {"1", "0"}) {
        ScratchDir dir;
        ScopedTrace scope(level);
        QELDump(static_cast<int32_t>(size), unreadable);
        EXPECT_FALSE(std::filesystem::exists("trace.out")) << "level " << level;
    }
    ::munmap(unreadable, size);
}

TEST(TraceError, WritesReasonAndMessageTextAtLevelOne) {
    ScratchDir dir;
    ScopedTrace scope("1");
    // With no QELZZQ.TAB, the message text becomes the QEL7815 failure naming that file, followed
    // by the traceCmComp form of the record.
    ScopedEnv language("XRARNLS", "ZZQ");  // no such message file anywhere
    Cmcomp err{};
    err.returnCode = 8;
    err.reasonCode = 7060;
    err.insertCount = 2;
    std::strcpy(err.inserts[0], "qelcgi");
    std::strcpy(err.inserts[1], "126");
    traceError(&err);
    const auto lines = scope.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(
            kPrefix +
            R"(ERROR REASON CODE: 7060, Message: QEL7815 CMGETERROR API FAILURE, CANNOT FIND MESSAGE FILE QELZZQ\.TAB; QEL7060, INSERT 1: qelcgi, INSERT 2: 126)")))
        << lines[0];
}

TEST(TraceError, LongMessageIsCutToTheLineBuffer) {
    ScratchDir dir;
    ScopedTrace scope("1");
    ScopedEnv language("XRARNLS", std::string(900, 'L'));
    Cmcomp err{};
    err.reasonCode = 7000;
    err.insertCount = 10;
    // Each insert is filled up to its last byte but one, which keeps the zero terminator set by
    // Cmcomp err{}.
    for (auto& insert : err.inserts) std::memset(insert, 'i', sizeof insert - 1);
    traceError(&err);
    const auto lines = scope.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::size_t prefixEnd = lines[0].find("] ") + 2;
    // The 900-character language and ten long inserts overflow the line, which is cut to 1023
    // characters after the prefix.
    EXPECT_EQ(lines[0].size() - prefixEnd, 1023u);
}

}  // namespace
