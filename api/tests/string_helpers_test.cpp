/*
 * Pins the behaviour of the library's small C helpers. These are case-insensitive comparison with
 * and without a length, byte reversal, reading a size operand, case conversion, whitespace tests
 * and the server loader. Most tests run a table of inputs against expected results, so a changed
 * edge case shows up as one failing row.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qel40api.h"

namespace {

struct CompareCase {
    const char* first;
    const char* second;
    int32_t expected;
};

// Results are -1, 0 or 1, not a difference. Only A-Z and a-z fold, and they fold to lower case, so
// '_' (0x5F) and '[' (0x5B) sort below 'a' (0x61). Bytes compare unsigned, so 0xE4 sorts above
// 'a', and 0xC4 stays distinct from 0xE4.
TEST(NotCaseSenComp, FoldsOnlyAsciiLettersAndComparesUnsigned) {
    const std::vector<CompareCase> cases = {
        {"applname", "APPLNAME", 0},
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"_", "A", -1},
        {"", "", 0},
        {"\xE4", "a", 1},
        {"\xC4", "\xE4", -1},
        {"Zeta", "zETA", 0},
        {"[", "a", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notCaseSenComp(c.first, c.second), c.expected) << c.first << " / " << c.second;
}

// At most count characters are compared, and the comparison stops early when both strings end.
// With count 9 only ":calllink" is compared. With count 12 the first string's end meets ' ' and
// gives -1. Count 0 compares nothing and gives 0.
TEST(NotCaseSenCompWLen, StopsAfterCountOrAtTheEndOfBoth) {
    struct Case {
        const char* first;
        const char* second;
        int32_t count;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {":calllink", ":CALLLINK applname=X", 9, 0},
        {":calllink", ":CALLLINK applname=X", 12, -1},
        {"abc", "xyz", 0, 0},
        {"abc", "ABC", 50, 0},
        {"ab", "abc", 3, -1},
        {"abc", "ab", 3, 1},
        {"abcd", "abce", 3, 0},
        {"abcd", "abce", 4, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notCaseSenCompWLen(c.first, c.second, c.count), c.expected)
            << c.first << " / " << c.second << " / " << c.count;
}

// The first length bytes are reversed in place and the rest are kept: length 3 turns 1 2 3 4 into
// 3 2 1 4, while 0 and 1 change nothing.
TEST(EndianSwap, ReversesTheLeadingBytes) {
    struct Case {
        uint32_t length;
        std::vector<unsigned char> expected;
    };
    const std::vector<Case> cases = {
        {4, {4, 3, 2, 1}}, {3, {3, 2, 1, 4}}, {2, {2, 1, 3, 4}},
        {1, {1, 2, 3, 4}}, {0, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> bytes = {1, 2, 3, 4};
        EndianSwap(bytes.data(), c.length);
        EXPECT_EQ(bytes, c.expected) << "length " << c.length;
    }
}

// getSize reads four bytes starting one past the pointer, little-endian and without alignment.
// Here those bytes are 10 27 00 00, which is 0x2710, or 10000.
TEST(GetSize, ReadsTheUnalignedLittleEndianSizeOperand) {
    const unsigned char description[] = {0x00, 0xF3, 0x10, 0x27, 0x00, 0x00, 0xFF};
    EXPECT_EQ(getSize(description + 1), 10000u);  // odd address on purpose
    const unsigned char large[] = {0x99, 0x01, 0x02, 0x03, 0x84};
    EXPECT_EQ(getSize(large), 0x84030201u);  // byte 0 is not examined
}

// qelSysStrupr returns its argument and upper-cases only ASCII letters, leaving 0xE4, '-' and '_'
// as they are.
TEST(CaseHelpers, UpperCasesInPlaceAndLowerCaseLeavesTextAlone) {
    char text[] = "qel40api-x_y\xE4z";
    EXPECT_EQ(qelSysStrupr(text), text);
    EXPECT_STREQ(text, "QEL40API-X_Y\xE4Z");
    char name[] = "QELENU.TAB";
    StrLower(name);
    EXPECT_STREQ(name, "QELENU.TAB");
}

// Only the low eight bits are tested, so 0x120 counts as blank like 0x20, while carriage return
// 0x0D does not.
TEST(IsWhiteSpace, BlankLineFeedAndTabOnlyByLowEightBits) {
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(isWhiteSpace(c), (c == ' ' || c == '\n' || c == '\t') ? 1 : 0) << c;
    EXPECT_EQ(isWhiteSpace(0x120), 1);
    EXPECT_EQ(isWhiteSpace(0x0D), 0);
}

// skipWhiteSpace starts from the character already in current, reads on while it is blank, and
// returns the first other character. The caller must fgetc past that character before the next
// call. At the end it returns EOF and leaves the stream at end of file.
TEST(SkipWhiteSpace, ReadsUpToTheFirstOtherCharacterOrTheEnd) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs(" \t\n\r x  ", stream);
    std::rewind(stream);
    int32_t current = ' ';
    EXPECT_EQ(skipWhiteSpace(stream, &current), '\r');  // the carriage return is no blank
    current = std::fgetc(stream);
    EXPECT_EQ(skipWhiteSpace(stream, &current), 'x');
    current = std::fgetc(stream);
    EXPECT_EQ(skipWhiteSpace(stream, &current), EOF);
    EXPECT_TRUE(std::feof(stream));
    std::fclose(stream);
}

// The loader returns 0 and writes null through the address out-parameter; the non-null start value
// proves the write happened.
TEST(LoadServerGetAddr, StoresNullAndSucceeds) {
    int dummy = 0;
    void* address = &dummy;
    EXPECT_EQ(loadServerGetAddr(&dummy, nullptr, &dummy, nullptr, &address), 0);
    EXPECT_EQ(address, nullptr);
}

}  // namespace
