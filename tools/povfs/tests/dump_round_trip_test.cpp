// Dump then load gives the same file: the same attributes and, through every key, the same
// records byte for byte.
#include <string>
#include <vector>

#include "dump_test_support.h"

namespace qel::povfs::testing {
namespace {

constexpr std::uint32_t kMax = 600;

// Records with a 4-byte primary key (numbered), a 2-byte alternate key with duplicates and
// a numeric key with duplicates; the rest runs through every byte value, lengths from the
// shortest allowed to the maximum. They are in primary key order, as a load writes them, so
// that records with equal alternate keys follow each other in the same order in both files.
std::vector<Bytes> keyedRecords(int count) {
    std::vector<Bytes> records;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t length = i == 0 ? kMax : 12 + std::uint32_t(i * 37) % (kMax - 12);
        Bytes r(length);
        r[0] = std::uint8_t(i >> 24);
        r[1] = std::uint8_t(i >> 16);
        r[2] = std::uint8_t(i >> 8);
        r[3] = std::uint8_t(i);
        r[4] = std::uint8_t('A' + i % 3);  // alternate key, duplicates
        r[5] = '\n';
        const std::uint32_t group = std::uint32_t(i % 5);
        std::memcpy(&r[6], &group, 4);  // numeric key, duplicates
        for (std::uint32_t j = 10; j < length; ++j) r[j] = std::uint8_t(i + j);
        records.push_back(r);
    }
    return records;
}

const std::vector<KeyDescription> kKeys = {key(1, 4), key(5, 2, true), key(7, 4, true, true)};

struct IndexedCase {
    bool older;
    DumpFormat format;
};

class PovfsDumpRoundTrip : public DumpTest, public ::testing::WithParamInterface<IndexedCase> {};

TEST_P(PovfsDumpRoundTrip, AnIndexedFileComesBackExactlyThroughEveryKey) {
    const auto [older, format] = GetParam();
    makeIndexed("orig", 12, kMax, kKeys, keyedRecords(300), older, 1);
    const Run dumped = dump("orig", format);
    ASSERT_EQ(dumped.status, 0) << dumped.errors;
    EXPECT_EQ(dumped.errors, "");
    EXPECT_NE(dumped.output.find(older ? " version=older " : " version=current "),
              std::string::npos);
    const Run loaded = load("copy", dumped.output);
    ASSERT_EQ(loaded.status, 0) << loaded.errors;
    const FileContents copy = contents("copy", true);
    const FileContents orig = contents("orig", true);
    EXPECT_TRUE(copy == orig);
    ASSERT_EQ(copy.byKey.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(copy.byKey[k].size(), 300u) << "key " << k;
        EXPECT_TRUE(copy.byKey[k] == orig.byKey[k]) << "key " << k;
    }
    // The copy is of the same version: its dump is the same text.
    EXPECT_EQ(dump("copy", format).output, dumped.output);
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"copy", "orig"}));
}

INSTANTIATE_TEST_SUITE_P(VersionsAndFormats, PovfsDumpRoundTrip,
                         ::testing::Values(IndexedCase{false, DumpFormat::kEscaped},
                                           IndexedCase{false, DumpFormat::kHex},
                                           IndexedCase{true, DumpFormat::kEscaped},
                                           IndexedCase{true, DumpFormat::kHex}),
                         [](const ::testing::TestParamInfo<IndexedCase>& info) {
                             return std::string(info.param.older ? "Older" : "Current") +
                                    (info.param.format == DumpFormat::kHex ? "Hex" : "Escaped");
                         });

using PovfsDumpSequential = DumpTest;

TEST_F(PovfsDumpSequential, ASequentialFileComesBackInFileOrderWithEmptyAndLongestRecords) {
    std::vector<Bytes> records = {{}, bytesOf("povfs-end records=1"), {}, bytesOf("a\\b\nc")};
    Bytes all(256);
    for (int b = 0; b < 256; ++b) all[b] = std::uint8_t(255 - b);
    records.push_back(all);
    records.push_back(Bytes(kMax, 0x0A));  // the longest, all newlines
    records.push_back({});
    makeSequential("orig", kMax, records, 3, -2);
    for (DumpFormat format : {DumpFormat::kEscaped, DumpFormat::kHex}) {
        const Run dumped = dump("orig", format);
        ASSERT_EQ(dumped.status, 0) << dumped.errors;
        EXPECT_EQ(dumped.output.substr(0, dumped.output.find('\n')),
                  "povfs-dump 1 organisation=sequential min=0 max=600 third=3 options=-2 keys=3 "
                  "format=" +
                      std::string(format == DumpFormat::kHex ? "hex" : "escaped"));
        std::filesystem::remove(path("copy"));
        const Run loaded = load("copy", dumped.output);
        ASSERT_EQ(loaded.status, 0) << loaded.errors;
        const FileContents copy = contents("copy", false);
        EXPECT_EQ(copy.byKey[0], records);
        EXPECT_EQ(copy, contents("orig", false));
    }
}

TEST_F(PovfsDumpSequential, AnEmptyFileIsAHeaderAndAnEndLine) {
    makeSequential("orig", 10, {});
    const Run dumped = dump("orig");
    ASSERT_EQ(dumped.status, 0) << dumped.errors;
    EXPECT_EQ(dumped.output,
              "povfs-dump 1 organisation=sequential min=0 max=10 third=3 options=0 keys=0 "
              "format=escaped\npovfs-end records=0\n");
    ASSERT_EQ(load("copy", dumped.output).status, 0);
    EXPECT_EQ(contents("copy", false), contents("orig", false));
}

TEST_F(PovfsDumpSequential, ThePrintableViewIsWrittenButNotLoaded) {
    makeSequential("orig", 10, {{'a', 0x00, 'b', '\\'}});
    const Run dumped = dump("orig", DumpFormat::kPrintable);
    ASSERT_EQ(dumped.status, 0);
    EXPECT_NE(dumped.output.find(" format=printable\na.b\\\npovfs-end records=1\n"),
              std::string::npos)
        << dumped.output;
    const Run loaded = load("copy", dumped.output);
    EXPECT_EQ(loaded.status, 2);
    EXPECT_NE(loaded.errors.find("printable format is a view"), std::string::npos) << loaded.errors;
    EXPECT_FALSE(std::filesystem::exists(path("copy")));
}

}  // namespace
}  // namespace qel::povfs::testing
