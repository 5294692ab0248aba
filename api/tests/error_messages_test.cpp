/*
 * Tests CMGETERROR, which turns an error record (reason code plus inserts) into text taken from a
 * binary message file, and, in one check, CMGetFullPathName. The helpers build such a file: a
 * 16-byte header, then fixed 254-byte records, each a 4-character number followed by NUL-padded
 * text. errorOf fills a Cmcomp record and messageFor runs CMGETERROR on it with a 2048-byte
 * buffer. The fixture sets XRARNLS to TST and PATH to a scratch directory, so QELTST.TAB written
 * there is the file read. Every failure comes back as text: kPrefix, a problem, the message id and
 * the inserts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "error_messages.h"
#include "message_file_format.h"
#include "qel40api.h"
#include "test_support.h"

namespace {

using qel::test::ScopedEnv;
using qel::test::ScratchDir;

// Every failure text begins with this, followed by the problem, the message id and any inserts.
const std::string kPrefix = "QEL7815 CMGETERROR API FAILURE, ";

// Bytes 0-3 hold the magic number and bytes 4-7 the offset of the first record, both
// little-endian. The default of 16 puts the first record right after the header. Byte 11 must be
// 4; BrokenFilesGiveTheirFailureLines changes bytes 0, 8, 9 and 11 to get each rejection.
std::string header(uint32_t firstRecord = 16) {
    std::string bytes(16, '\0');
    auto* raw = reinterpret_cast<unsigned char*>(bytes.data());
    qel::msgfile::writeLittleEndian32(raw, qel::msgfile::kMagic);
    qel::msgfile::writeLittleEndian32(raw + 4, firstRecord);
    bytes[11] = 4;
    return bytes;
}

// For example, record("7050", "text") is "7050text" followed by 246 NULs, 254 bytes in all; a
// longer number plus text is cut to 254.
std::string record(const std::string& number, const std::string& text) {
    std::string bytes = number + text;
    bytes.resize(254, '\0');
    return bytes;
}

// snprintf cuts each insert to its field and always ends it with a NUL; insertCount is the number
// of strings given.
Cmcomp errorOf(int32_t reason, std::vector<std::string> inserts) {
    Cmcomp err{};
    err.returnCode = 8;
    err.reasonCode = reason;
    err.insertCount = static_cast<int32_t>(inserts.size());
    for (std::size_t i = 0; i < inserts.size(); ++i)
        std::snprintf(err.inserts[i], sizeof err.inserts[i], "%s", inserts[i].c_str());
    return err;
}

// The buffer is read back as a C string, so the call must always end the text with a NUL; the
// return code is handed out only when result is given.
std::string messageFor(const Cmcomp& err, int32_t* result = nullptr) {
    char text[2048];
    int32_t size = sizeof text;
    const int32_t rc = CMGETERROR(&err, &size, text);
    if (result != nullptr) *result = rc;
    return text;
}

// Each test works in its own directory with its own language, so that no message
// file of the installation is picked up.
class MessageFileTest : public ::testing::Test {
  protected:
    // Relative names written by the tests land in this directory, as fullPath shows. It is
    // declared first, so it exists before PATH is pointed at it.
    ScratchDir dir;
    ScopedEnv language{"XRARNLS", "TST"};
    ScopedEnv searchPath{"PATH", dir.path().string()};
    std::string fullPath() const { return (dir.path() / "QELTST.TAB").string(); }
    void install(const std::string& bytes) const { qel::test::writeFile("QELTST.TAB", bytes); }
};

// The lookup finds the record by its number, skipping 7040, and puts inserts 1 to 3 in place of %1
// to %3.
TEST_F(MessageFileTest, SubstitutesInsertsIntoTheRecordText) {
    install(header() + record("7040", "Other %1") +
            record("7050", "Program %1 ended with codes %2 and %3."));
    int32_t rc = -1;
    EXPECT_EQ(messageFor(errorOf(7050, {"PROG1", "001234", "000000"}), &rc),
              "Program PROG1 ended with codes 001234 and 000000.");
    EXPECT_EQ(rc, 0);
}

// Trailing blanks are dropped, inserts may appear in any order, and digits not after a % stay as
// they are. A %n past insertCount, %0, or a % followed by no digit gives the mismatch text, which
// lists the inserts. Extra inserts are not an error, and %9 is the highest index used.
TEST_F(MessageFileTest, TextRulesForPercentSigns) {
    struct Case {
        std::string text;
        std::vector<std::string> inserts;
        std::string expected;
    };
    const std::string mismatch = kPrefix + "MESSAGE INSERT/TOKEN MISMATCH; QEL7050";
    const std::vector<Case> cases = {
        {"No inserts here.   ", {}, "No inserts here."},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"%1", {"only"}, "only"},
        {"Needs %2", {"x"}, mismatch + ", INSERT 1: x"},
        {"100% sure", {}, mismatch},
        {"ends in %", {}, mismatch},
        {"a %0 b", {"x"}, mismatch + ", INSERT 1: x"},
        {"%%1abc", {}, "abc"},
        {"%1%2", {"a", "b"}, "ab"},
        {"", {"a"}, ""},
        {"%9 max", {"1", "2", "3", "4", "5", "6", "7", "8", "nine"}, "nine max"},
        {"3 tries for %1", {"x"}, "3 tries for x"},
        {"%", {}, ""},
    };
    for (const auto& c : cases) {
        install(header() + record("7050", c.text));
        EXPECT_EQ(messageFor(errorOf(7050, c.inserts)), c.expected) << c.text;
    }
}

// With size 10, nine characters and a NUL fit; byte 10 keeps its '#'. The call returns 4 and
// rewrites size to 41, the 40 characters plus the NUL. Retrying with 41 returns 0 and the whole
// text.
TEST_F(MessageFileTest, CutsToTheCapacityAndReportsTheNeededSize) {
    install(header() + record("7050", std::string(40, 'm')));
    const Cmcomp err = errorOf(7050, {});
    char text[64];
    std::memset(text, '#', sizeof text);
    int32_t size = 10;
    EXPECT_EQ(CMGETERROR(&err, &size, text), 4);
    EXPECT_EQ(std::string(text), std::string(9, 'm'));
    EXPECT_EQ(text[10], '#');
    EXPECT_EQ(size, 41);
    size = 41;
    EXPECT_EQ(CMGETERROR(&err, &size, text), 0);
    EXPECT_EQ(std::string(text), std::string(40, 'm'));
}

// Reason 7050 is used as it is and insert 1 is ignored. For 12 and 99, insert 1 gives the number
// instead: "7050" finds 7050, and "12" finds record "0012", so the number is padded to four
// digits. Insert 1 is still put in place of %1. Five digits give the failure text with message id
// QEL12345.
TEST_F(MessageFileTest, ReasonOutsideTheRangeTakesTheNumberFromInsertOne) {
    install(header() + record("7050", "seventy fifty") + record("0012", "twelve %1"));
    EXPECT_EQ(messageFor(errorOf(7050, {"0012"})), "seventy fifty");
    EXPECT_EQ(messageFor(errorOf(12, {"7050"})), "seventy fifty");
    EXPECT_EQ(messageFor(errorOf(99, {"12"})), "twelve 12");
    EXPECT_EQ(messageFor(errorOf(12, {"12345"})),
              kPrefix + "MESSAGE NUMBER EXCEEDS 4 DIGITS; REASON CODE: 12, MESSAGE ID: QEL12345");
}

// An empty file, or one a byte shorter than the header, gives INVALID SIZE. A changed byte 11,
// byte 9 or first magic byte gives INVALID FORMAT, and byte 8 gives INVALID VERSION. In the last
// case bytes 8 and 11 are both wrong and FORMAT is reported, so the format is checked before the
// version.
TEST_F(MessageFileTest, BrokenFilesGiveTheirFailureLines) {
    struct Case {
        std::string bytes;
        std::string problem;
    };
    std::string formatByte = header(), orderByte = header(), magic = header(), version = header();
    formatByte[11] = 3;
    orderByte[9] = 1;
    magic[0] = 0x0B;
    version[8] = 1;
    const std::string body = record("7050", "text");
    const std::vector<Case> cases = {
        {"", " INVALID SIZE; "},
        {header().substr(0, 15), " INVALID SIZE; "},
        {formatByte + body, " INVALID FORMAT; "},
        {orderByte + body, " INVALID FORMAT; "},
        {magic + body, " INVALID FORMAT; "},
        {version + body, " INVALID VERSION; "},
        {version.substr(0, 11) + '\3' + version.substr(12) + body, " INVALID FORMAT; "},
    };
    for (const auto& c : cases) {
        install(c.bytes);
        EXPECT_EQ(messageFor(errorOf(7050, {"p"})),
                  kPrefix + "MESSAGE FILE " + fullPath() + c.problem + "QEL7050, INSERT 1: p");
    }
}

// The file has only record 7051, so the failure names the file's full path and lists all three
// inserts. Unsetting XRARNLS switches the file name to QELENU.TAB. PATH still holds only the
// scratch directory.
TEST_F(MessageFileTest, MissingRecordAndMissingFile) {
    install(header() + record("7051", "other"));
    EXPECT_EQ(messageFor(errorOf(7050, {"PROG1", "001234", "000000"})),
              kPrefix + "MESSAGE NOT FOUND IN FILE " + fullPath() +
                  "; QEL7050, INSERT 1: PROG1, INSERT 2: 001234, INSERT 3: 000000");
    ScopedEnv english("XRARNLS", std::nullopt);
    ScopedEnv nowhere("PATH", dir.path().string());
    // QELENU.TAB may sit beside the test program in an installation; not here
    if (CMGetFullPathName("QELENU.TAB", std::vector<char>(256).data()) == 0) {
        EXPECT_EQ(messageFor(errorOf(7050, {"PROG1", "001234", "000000"})),
                  kPrefix +
                      "CANNOT FIND MESSAGE FILE QELENU.TAB; QEL7050, INSERT 1: PROG1, INSERT 2: "
                      "001234, INSERT 3: 000000");
    }
}

// The offset 46 skips the 30 bytes of padding. The last record may be shorter than 254 bytes and
// is still read, but "705" is too short to hold a number. An offset past the end of the file finds
// nothing.
TEST_F(MessageFileTest, RecordsStartAtTheHeaderOffsetAndTheLastMayBeShort) {
    const std::string padding(30, 'z');
    install(header(16 + 30) + padding + record("7049", "x") + "7050short text");
    EXPECT_EQ(messageFor(errorOf(7050, {})), "short text");
    install(header(16 + 30) + padding + record("7049", "x") + "705");
    EXPECT_NE(messageFor(errorOf(7050, {})).find("MESSAGE NOT FOUND"), std::string::npos);
    install(header(100000) + record("7050", "unreachable"));
    EXPECT_NE(messageFor(errorOf(7050, {})).find("MESSAGE NOT FOUND"), std::string::npos);
}

// 4 + 250 = 254 bytes with no NUL: the whole 250-character field is the text, and reading stops
// before the next record's number.
TEST_F(MessageFileTest, RecordTextWithoutNulTakesTheWholeField) {
    std::string full = "7050" + std::string(250, 'w');
    install(header() + full + record("7051", "next"));
    EXPECT_EQ(messageFor(errorOf(7050, {})), std::string(250, 'w'));
}

TEST_F(MessageFileTest, FileNameIsFoundWhateverItsCase) {
    qel::test::writeFile("qeltst.tab", header() + record("7050", "lower case file"));
    EXPECT_EQ(messageFor(errorOf(7050, {})), "lower case file");
}

// Neither insert has a NUL, yet each gives exactly 72 characters, so an insert is read no further
// than that.
TEST_F(MessageFileTest, LongInsertsDoNotOverrun) {
    install(header() + record("7050", "%1|%2"));
    Cmcomp err = errorOf(7050, {});
    err.insertCount = 2;
    std::memset(err.inserts, 'Q', sizeof err.inserts);  // no terminators at all
    EXPECT_EQ(messageFor(err), std::string(72, 'Q') + "|" + std::string(72, 'Q'));
}

// A null record, size or text, and a size of 0, each return 8 and leave the buffer as it was.
// Reason 0 returns 0 with empty text even when inserts are set.
TEST(CMGETERROR, BadArgumentsAndReasonZero) {
    Cmcomp err{};
    char text[16] = "unchanged";
    int32_t size = sizeof text;
    int32_t zero = 0;
    EXPECT_EQ(CMGETERROR(nullptr, &size, text), 8);
    EXPECT_EQ(CMGETERROR(&err, nullptr, text), 8);
    EXPECT_EQ(CMGETERROR(&err, &size, nullptr), 8);
    EXPECT_EQ(CMGETERROR(&err, &zero, text), 8);
    EXPECT_STREQ(text, "unchanged");
    err.insertCount = 3;
    std::strcpy(err.inserts[0], "ignored");
    EXPECT_EQ(CMGETERROR(&err, &size, text), 0);
    EXPECT_STREQ(text, "");
}

// The bytes of the record are compared before and after, so CMGETERROR only reads it.
TEST(CMGETERROR, LeavesTheRecordUnchanged) {
    ScopedEnv language("XRARNLS", "ZZQ");
    Cmcomp err = errorOf(7060, {"qelcgi", "126"});
    const Cmcomp before = err;
    messageFor(err);
    EXPECT_EQ(std::memcmp(&before, &err, sizeof err), 0);
}

}  // namespace
