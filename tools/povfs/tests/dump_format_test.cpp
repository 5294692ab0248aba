/*
 * Unit tests for the dump text format: record lines in its three encodings, the header line, the
 * end line and the errors their parsers give. Record lines are made through a local encode helper;
 * decoders take a line without its newline and report the failing column through an out parameter.
 * The loadable formats, escaped and hex, must give back every byte value; the printable format is
 * only checked for what it writes.
 */
#include "dump_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::povfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sizes the buffer with maxEncodedLength, then trims it to the end pointer encodeRecordLine
// returns, so the result holds exactly the encoded line with its newline.
std::string encode(const Bytes& record, DumpFormat format) {
    std::string out(maxEncodedLength(record.size()), '\0');
    char* end = encodeRecordLine(record.data(), record.size(), format, out.data());
    out.resize(std::size_t(end - out.data()));
    return out;
}

// Values 0 to 255 in order, each once.
Bytes everyByteValue() {
    Bytes all;
    for (int b = 0; b < 256; ++b) all.push_back(std::uint8_t(b));
    return all;
}

TEST(PovfsDumpFormat, EscapedLinesShowPrintableBytesAndEscapeTheRest) {
    // Printable ASCII stays as it is, a backslash is doubled, and every other byte becomes \x and
    // two lowercase hex digits, e.g. newline gives \x0a.
    EXPECT_EQ(encode({'a', ' ', '~', '\\', '\n', 0x00, 0x7F, 0xFF}, DumpFormat::kEscaped),
              "a ~\\\\\\x0a\\x00\\x7f\\xff\n");
    EXPECT_EQ(encode({0x00, 0xAB, 0x7E}, DumpFormat::kHex), "00ab7e\n");
    // A non-printable byte becomes '.', and a backslash stays single, so this view cannot be
    // decoded back.
    EXPECT_EQ(encode({'a', 0x00, '\\', 0xFF}, DumpFormat::kPrintable), "a.\\.\n");
    EXPECT_EQ(encode({}, DumpFormat::kEscaped), "\n");
}

TEST(PovfsDumpFormat, EveryByteValueComesBackFromTheLoadableFormats) {
    const Bytes all = everyByteValue();
    for (DumpFormat format : {DumpFormat::kEscaped, DumpFormat::kHex}) {
        const std::string line = encode(all, format);
        // find returns the first newline, so this holds only when the final character is the sole
        // newline.
        ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line, no raw newline inside";
        Bytes back;
        std::size_t column = 0;
        // The trailing newline is cut off before decoding, as the decoder expects.
        ASSERT_TRUE(decodeRecordLine(std::string_view(line).substr(0, line.size() - 1), format,
                                     back, column))
            << formatName(format) << " column " << column;
        EXPECT_EQ(back, all) << formatName(format);
    }
}

TEST(PovfsDumpFormat, ARecordThatReadsLikeTheEndLineIsNotTakenForIt) {
    // The record's bytes are the text of a valid end line without its newline; the escaped
    // encoding must make its line differ from an end line and still decode to the same bytes.
    const std::string end = formatEndLine(3);
    const Bytes record(end.begin(), end.end() - 1);
    const std::string line = encode(record, DumpFormat::kEscaped);
    EXPECT_FALSE(looksLikeEndLine(line.substr(0, line.size() - 1))) << line;
    Bytes back;
    std::size_t column = 0;
    ASSERT_TRUE(
        decodeRecordLine(line.substr(0, line.size() - 1), DumpFormat::kEscaped, back, column));
    EXPECT_EQ(back, record);
}

TEST(PovfsDumpFormat, BadRecordLinesNameTheColumn) {
    struct Case {
        const char* line;
        DumpFormat format;
        std::size_t column;
    };
    // The column is 1-based and names the offending character; for a bad escape it is the
    // backslash that starts it, e.g. "a\x4g" gives 2, not the 5 of the 'g'.
    const Case cases[] = {
        {"ab\\", DumpFormat::kEscaped, 3},        // backslash at the end
        {"ab\\q", DumpFormat::kEscaped, 3},       // unknown escape
        {"a\\x4", DumpFormat::kEscaped, 2},       // one hex digit
        {"a\\x4g", DumpFormat::kEscaped, 2},      // not a hex digit
        {"ab\tc", DumpFormat::kEscaped, 3},       // a raw control byte
        {"abc\r", DumpFormat::kEscaped, 4},       // a carriage return left by an editor
        {"ab\xC3\xA9", DumpFormat::kEscaped, 3},  // a raw byte above 0x7E
        {"00a", DumpFormat::kHex, 3},             // half a byte
        {"00zz", DumpFormat::kHex, 3},
        {"0g", DumpFormat::kHex, 2},
    };
    for (const Case& c : cases) {
        Bytes out;
        std::size_t column = 0;
        EXPECT_FALSE(decodeRecordLine(c.line, c.format, out, column)) << c.line;
        EXPECT_EQ(column, c.column) << c.line;
    }
    Bytes out;
    std::size_t column = 0;
    // Hex digits may be upper case, but the escape letter must be a lowercase x.
    EXPECT_TRUE(decodeRecordLine("\\xAB", DumpFormat::kEscaped, out, column));
    EXPECT_EQ(out, (Bytes{0xAB}));
    EXPECT_FALSE(decodeRecordLine("\\Xab", DumpFormat::kEscaped, out, column));
    EXPECT_TRUE(decodeRecordLine("ABab", DumpFormat::kHex, out, column));
    EXPECT_EQ(out, (Bytes{0xAB, 0xAB}));
}

TEST(PovfsDumpFormat, HeaderLinesComeBackAsTheyWereWritten) {
    DumpHeader indexed;
    indexed.olderVersion = true;
    indexed.minRecordLength = 24;
    indexed.maxRecordLength = 120;
    indexed.thirdLength = 5;
    indexed.options = -3;
    indexed.keys = {{1, 8, false, false}, {9, 3, true, false}, {18, 4, true, true}};
    indexed.records = 1234;
    indexed.format = DumpFormat::kHex;
    const std::string line = formatHeaderLine(indexed);
    // Fields come in a fixed order; each key is start:length, followed by :dup and :uint32 when
    // those flags are set, e.g. {18, 4, true, true} gives "18:4:dup:uint32".
    EXPECT_EQ(line,
              "povfs-dump 1 organisation=indexed version=older min=24 max=120 third=5 options=-3 "
              "keys=1:8,9:3:dup,18:4:dup:uint32 records=1234 format=hex\n");

    // The sequential header keeps the defaults apart from its length, key count and organisation;
    // each header is written, parsed without its newline and written again to the same text.
    DumpHeader sequential;
    sequential.organisation = DumpOrganisation::kSequential;
    sequential.maxRecordLength = 300;
    sequential.sequentialKeyCount = 2;
    for (const DumpHeader& h : {indexed, sequential}) {
        const std::string text = formatHeaderLine(h);
        DumpHeader back;
        std::string error;
        ASSERT_TRUE(parseHeaderLine(text.substr(0, text.size() - 1), back, error)) << error;
        EXPECT_EQ(formatHeaderLine(back), text);
    }
}

TEST(PovfsDumpFormat, HeaderErrorsSayWhatIsWrong) {
    // A valid set of fields without format, so each case adds or breaks one thing.
    const std::string good =
        "organisation=indexed version=current min=1 max=20 third=0 options=0 keys=1:4";
    struct Case {
        std::string line;
        std::string message;  // a part of the error
    };
    // A doubled space yields an empty field, reported as "" not being name=value; a sequential
    // header refuses a version field and needs a key count, not a key list.
    const Case cases[] = {
        {"", "not a povfs dump"},
        {"povfs-dmp 1 " + good + " format=hex", "not a povfs dump"},
        {"povfs-dump", "version number is missing or not a number"},
        {"povfs-dump 2 " + good + " format=hex", "dump version 2 is not known"},
        {"povfs-dump x " + good + " format=hex", "version number is missing or not a number"},
        {"povfs-dump 1 " + good, "field format is missing"},
        {"povfs-dump 1 organisation=indexed min=1 max=20 third=0 options=0 keys=1:4 format=hex",
         "field version is missing"},
        {"povfs-dump 1 " + good + " format=base64", "field format has a bad value"},
        {"povfs-dump 1 " + good + " format=hex format=hex", "field format is given twice"},
        {"povfs-dump 1 " + good + " format=hex colour=red", "field colour is not known"},
        {"povfs-dump 1 " + good + " format=hex stray", "\"stray\" is not a name=value field"},
        {"povfs-dump 1 " + good + "  format=hex", "\"\" is not a name=value field"},
        {"povfs-dump 1 organisation=relative version=current min=1 max=20 third=0 options=0 "
         "keys=1:4 format=hex",
         "field organisation has a bad value"},
        {"povfs-dump 1 organisation=indexed version=newest min=1 max=20 third=0 options=0 "
         "keys=1:4 format=hex",
         "field version has a bad value"},
        {"povfs-dump 1 organisation=indexed version=current min=-1 max=20 third=0 options=0 "
         "keys=1:4 format=hex",
         "field min has a bad value"},
        {"povfs-dump 1 organisation=indexed version=current min=1 max=20 third=0 options=40000 "
         "keys=1:4 format=hex",
         "field options has a bad value"},
        {"povfs-dump 1 " + good + " records=many format=hex", "field records has a bad value"},
        {"povfs-dump 1 organisation=sequential version=current min=1 max=20 third=0 options=0 "
         "keys=0 format=hex",
         "field version is not known for sequential files"},
        {"povfs-dump 1 organisation=sequential min=1 max=20 third=0 options=0 keys=1:4 "
         "format=hex",
         "field keys has a bad value"},
    };
    for (const Case& c : cases) {
        DumpHeader h;
        std::string error;
        EXPECT_FALSE(parseHeaderLine(c.line, h, error)) << c.line;
        // Only a part of the error is checked, so wording around it may change.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.line << " -> " << error;
    }
}

TEST(PovfsDumpFormat, BadKeyListsAreRefused) {
    // Among these: no length, a start or length of 0, an empty entry at either end, a flag
    // repeated (also with uint32 between the two), an unknown flag, a non-number and a start of
    // 70000.
    const char* lists[] = {"",
                           "1",
                           "0:4",
                           "1:0",
                           "1:4,",
                           ",1:4",
                           "1:4:dup:dup",
                           "1:4:desc",
                           "1:4:uint32:uint32",
                           "1:x",
                           "70000:4",
                           "1:4:dup:uint32:dup"};
    for (const char* keys : lists) {
        DumpHeader h;
        std::string error;
        const std::string line =
            std::string(
                "povfs-dump 1 organisation=indexed version=current min=1 max=20 third=0 "
                "options=0 keys=") +
            keys + " format=hex";
        EXPECT_FALSE(parseHeaderLine(line, h, error)) << keys;
        EXPECT_NE(error.find("field keys has a bad value"), std::string::npos) << error;
    }
    std::string many = "1:1";
    // "1:1" plus 255 more gives 256 keys, which must be refused; the error text is not checked.
    for (int i = 1; i < 256; ++i) many += ",1:1";  // 256 keys
    DumpHeader h;
    std::string error;
    EXPECT_FALSE(
        parseHeaderLine("povfs-dump 1 organisation=indexed version=current min=1 max=20 "
                        "third=0 options=0 keys=" +
                            many + " format=hex",
                        h, error));
}

TEST(PovfsDumpFormat, EndLinesCarryTheirCount) {
    // parseEndLine gives the count as an optional; an empty or trailing-garbage count, another
    // field name, a sign and a doubled space each give no value.
    EXPECT_EQ(formatEndLine(42), "povfs-end records=42\n");
    EXPECT_EQ(parseEndLine("povfs-end records=42"), 42u);
    for (const char* bad : {"povfs-end records=", "povfs-end records=4x", "povfs-end count=4",
                            "povfs-end records=-1", "povfs-end  records=4"})
        EXPECT_FALSE(parseEndLine(bad).has_value()) << bad;
    // These two cases show looksLikeEndLine taking a line that starts with the word povfs-end and
    // a space, whatever follows, but not a longer word beginning the same way.
    EXPECT_TRUE(looksLikeEndLine("povfs-end whatever"));
    EXPECT_FALSE(looksLikeEndLine("povfs-endless"));
}

}  // namespace
}  // namespace qel::povfs
