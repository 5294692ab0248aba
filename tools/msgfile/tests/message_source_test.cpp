/*
 * Tests the message-file builder from source text to the run-time lookup. Parsing is checked on a
 * mix of comments, blank, tabbed and empty-text lines, and every kind of rejected line is checked
 * on its own. The built bytes are compared with a fixed header and fixed-size records, then read
 * back through CMGETERROR with inserts filled in. A last test looks up every listed reason code in
 * the English file and requires a non-empty text.
 */
#include "message_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qel40api.h"
#include "test_support.h"

namespace {

using qel::msgfile::buildMessageFile;
using qel::msgfile::parseSource;
using qel::msgfile::SourceError;
using qel::test::ScopedEnv;
using qel::test::ScratchDir;

TEST(ParseSource, ReadsNumberedLinesAndSkipsCommentsAndBlanks) {
    std::vector<SourceError> errors;
    // Expected result: "  " is skipped like a blank line, a tab separates number from text,
    // trailing blanks stay in the text, the \r before \n is dropped, and "7002" alone gives an
    // empty text.
    const auto messages = parseSource(
        "# comment\n\n7000 Program %1 not found.\r\n  \n7001\tTabbed  text  \n7002\n8000 %1",
        errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].number, "7000");
    EXPECT_EQ(messages[0].text, "Program %1 not found.");
    EXPECT_EQ(messages[1].text, "Tabbed  text  ");
    EXPECT_EQ(messages[2].text, "");
    EXPECT_EQ(messages[3].text, "%1");
}

TEST(ParseSource, RejectsLinesTheReaderCouldNotUse) {
    struct Case {
        std::string line;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"700 short number", "four-digit"},
        {"70001 five digits", "four-digit"},
        {"abcd text", "four-digit"},
        {"7000 " + std::string(251, 'x'), "longer than 250"},
        {"7000 100% sure", "not followed by 1 to 9"},
        {"7000 ends with %", "not followed by 1 to 9"},
        {"7000 %0 zero", "not followed by 1 to 9"},
        {"7000 %10 ten", "above 9"},
        {std::string("7000 nul\0inside", 15), "NUL"},
    };
    for (const auto& c : cases) {
        std::vector<SourceError> errors;
        const auto messages = parseSource("7999 fine\n" + c.line + "\n", errors);
        ASSERT_EQ(errors.size(), 1u) << c.line;
        EXPECT_EQ(errors[0].line, 2);
        EXPECT_NE(errors[0].problem.find(c.problem), std::string::npos) << errors[0].problem;
        EXPECT_EQ(messages.size(), 1u);
    }
    std::vector<SourceError> errors;
    // The second 7000 is reported as a duplicate; only the problem text is checked here.
    parseSource("7000 a\n7000 b\n", errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].problem.find("twice"), std::string::npos);
}

// Two messages give 16 + 2 × 254 = 524 bytes. A short text is followed by a zero byte, while a
// 250-character text fills its record to the last byte with no terminator.
TEST(BuildMessageFile, HeaderAndFixedRecords) {
    std::vector<SourceError> errors;
    const std::string bytes =
        buildMessageFile(parseSource("7050 x\n7051 " + std::string(250, 'y') + "\n", errors));
    ASSERT_EQ(bytes.size(), 16u + 2 * 254);
    const std::string expectedHeader("\xB0\xBC\0\0\x10\0\0\0\0\0\0\x04\0\0\0\0", 16);
    EXPECT_EQ(bytes.substr(0, 16), expectedHeader);
    EXPECT_EQ(bytes.substr(16, 6), std::string("7050x\0", 6));
    EXPECT_EQ(bytes.substr(16 + 254, 254), "7051" + std::string(250, 'y'));
}

// What the builder writes is what CMGETERROR reads.
TEST(BuildMessageFile, RoundTripsThroughCMGETERROR) {
    ScratchDir dir;
    // XRARNLS set to RTT makes CMGETERROR look for QELRTT.TAB, and PATH is limited to the scratch
    // directory.
    ScopedEnv language("XRARNLS", "RTT");
    ScopedEnv path("PATH", dir.path().string());
    std::vector<SourceError> errors;
    qel::test::writeFile(
        "QELRTT.TAB",
        buildMessageFile(parseSource("7044 nothing\n7045 Entry %1 not in %2 (%3).\n", errors)));
    Cmcomp err{};
    err.reasonCode = 7045;
    err.insertCount = 3;
    std::strcpy(err.inserts[0], "InitDriver");
    std::strcpy(err.inserts[1], "qeltcp");
    std::strcpy(err.inserts[2], "127");
    char text[300];
    int32_t size = sizeof text;
    ASSERT_EQ(CMGETERROR(&err, &size, text), 0);
    // %1, %2 and %3 are replaced by the three inserts in order.
    EXPECT_STREQ(text, "Entry InitDriver not in qeltcp (127).");
}

TEST(EnglishMessages, EveryReasonOfTheSystemHasAUsableText) {
    // the reason codes the call API library and the conversion driver set
    const int reasons[] = {7000, 7005, 7010, 7015, 7020, 7025, 7035, 7040, 7045, 7050, 7055,
                           7060, 7065, 7075, 7080, 7085, 7095, 7105, 7120, 7135, 7530, 7830,
                           7832, 7839, 7845, 7846, 7847, 7848, 7890, 7961, 7963, 7964, 7965};
    ScratchDir dir;
    ScopedEnv language("XRARNLS", "ENU");
    ScopedEnv path("PATH", dir.path().string());
    std::filesystem::copy_file(QEL_ENGLISH_FILE, "QELENU.TAB");
    for (int reason : reasons) {
        Cmcomp err{};
        err.reasonCode = reason;
        // Ten inserts are given, more than any %1 to %9 marker can use, so a text that refers to
        // any insert finds one.
        err.insertCount = 10;
        for (int i = 0; i < 10; ++i) std::snprintf(err.inserts[i], 72, "<%d>", i + 1);
        char text[1024];
        int32_t size = sizeof text;
        ASSERT_EQ(CMGETERROR(&err, &size, text), 0);
        // Any reason whose looked-up text contains QEL7815 fails the test, as does an empty text.
        EXPECT_EQ(std::string(text).find("QEL7815"), std::string::npos) << reason << ": " << text;
        EXPECT_FALSE(std::string(text).empty()) << reason;
    }
}

}  // namespace
