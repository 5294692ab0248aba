/*
 * Unit tests for error filling, the case-blind name comparison and the trace option parser, each
 * checking the cut, bound and wrap rules of the common code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/error_fill.h"
#include "common/text_compare.h"
#include "common/trace_option.h"

namespace {

using qel::common::equalsIgnoringCase;
using qel::common::fillError;
using qel::common::parseTraceOption;

TEST(FillError, SetsReturnCodeReasonAndCutsInsertsTo71Characters) {
    Cmcomp err{};
    std::memset(err.inserts[2], 'x', sizeof err.inserts[2]);  // stale insert stays unread
    const std::string longText(100, 'a');
    fillError(err, 7961, {"PGM", longText});
    EXPECT_EQ(err.returnCode, 8);
    EXPECT_EQ(err.reasonCode, 7961);
    EXPECT_EQ(err.insertCount, 2);
    EXPECT_STREQ(err.inserts[0], "PGM");
    // Compared as std::string, so the terminator at position 71 is required for the test to pass.
    EXPECT_EQ(std::string(err.inserts[1]), std::string(71, 'a'));
}

TEST(FillError, KeepsNoMoreInsertsThanTheRecordHolds) {
    Cmcomp err{};
    // Eleven texts: the loop stops once QEL_INSERT_COUNT are stored, and the expected "10" in the
    // last slot ties this test to a count of ten.
    fillError(err, 7005, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"});
    EXPECT_EQ(err.insertCount, QEL_INSERT_COUNT);
    EXPECT_STREQ(err.inserts[QEL_INSERT_COUNT - 1], "10");

    // The same record is reused: an empty list still sets the reason and resets the count to 0.
    fillError(err, 7025, {});
    EXPECT_EQ(err.insertCount, 0);
    EXPECT_EQ(err.reasonCode, 7025);
}

TEST(FillError, InsertNumbersOutsideTheRecordAreIgnored) {
    Cmcomp err{};
    qel::common::setInsert(err, 0, "no");
    qel::common::setInsert(err, QEL_INSERT_COUNT + 1, "no");
    qel::common::setInsert(err, QEL_INSERT_COUNT, "last");
    // Slot 1 staying empty shows that insert number 0 wrote nothing.
    EXPECT_STREQ(err.inserts[0], "");
    EXPECT_STREQ(err.inserts[QEL_INSERT_COUNT - 1], "last");
}

TEST(TextCompare, EqualApartFromLetterCase) {
    EXPECT_TRUE(equalsIgnoringCase("Binary", "BINARY"));
    EXPECT_TRUE(equalsIgnoringCase("", ""));
    EXPECT_FALSE(equalsIgnoringCase("BINARY", "BINAR"));
    EXPECT_FALSE(equalsIgnoringCase("NONE", "NONF"));
    // Bytes above 127 are compared as they are, never folded onto letters.
    EXPECT_FALSE(equalsIgnoringCase("\xC1", "a"));
}

TEST(TraceOption, LevelIsReadLikeAtoiIntoSixteenBitsAndTheFirstDigitApart) {
    struct Case {
        const char* value;
        int16_t level;
        int leadingDigit;
    };
    // "65538" wraps to 2 (65538 - 65536); "  3" reads 3 but has no leading digit, its first
    // character being a blank; "-" gives 0 with no digits.
    const std::vector<Case> cases = {
        {nullptr, 1, -1}, {"", 1, -1},    {"2", 2, 2},      {"  3", 3, -1},
        {"+4", 4, -1},    {"2abc", 2, 2}, {"abc", 0, -1},   {"-1", -1, -1},
        {"65535", -1, 6}, {"65538", 2, 6}, {"-", 0, -1},    {"0", 0, 0},
        {"12", 12, 1},
    };
    for (const auto& c : cases) {
        const auto option = parseTraceOption(c.value);
        EXPECT_EQ(option.level, c.level) << (c.value ? c.value : "null");
        EXPECT_EQ(option.leadingDigit, c.leadingDigit) << (c.value ? c.value : "null");
    }
}

}  // namespace
