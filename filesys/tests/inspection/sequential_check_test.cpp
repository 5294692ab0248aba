// The summary and check of sequential files: whole records, torn tails, framing that
// disagrees.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "inspection/file_check.h"
#include "inspection/file_summary.h"
#include "sequential_test_support.h"

namespace qel::filesys::testing {
namespace {

using inspection::CheckOutcome;
using inspection::FindingPlace;

// Fixture adding a raw overwrite and four records of 10, 0, 300 and 5000 bytes, so the files cover
// an empty record and one longer than a 4096-byte block.
class SequentialCheckTest : public SeqFileTest {
  protected:
    // Replaces the whole file with the given bytes without going through the library, so a test
    // can plant damage the library would never write; the trunc flag drops any longer old content.
    void overwrite(const std::string& file, const Bytes& bytes) {
        std::ofstream out(path(file), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<Bytes> records_{patternRecord(10, 1), patternRecord(0, 2), patternRecord(300, 3),
                                patternRecord(5000, 4)};
};

TEST_F(SequentialCheckTest, SoundAndEmptyFilesGiveNoFindingAndTheirFigures) {
    writeFile("full.dat", records_);
    writeFile("empty.dat", {});
    // Each pair is a file name and its expected record count; the empty file is the header alone
    // and must still check clean with zero records.
    for (auto [name, count] : {std::pair{"full.dat", 4}, std::pair{"empty.dat", 0}}) {
        const auto report = inspection::checkDataFile(path(name).c_str());
        EXPECT_EQ(report.outcome, CheckOutcome::kClean) << name;
        EXPECT_EQ(report.organisation, inspection::Organisation::kSequential);
        EXPECT_EQ(report.recordsChecked, std::uint64_t(count));
        inspection::FileSummary summary;
        ASSERT_EQ(inspection::summariseDataFile(path(name).c_str(), summary), 0);
        EXPECT_EQ(summary.organisation, inspection::Organisation::kSequential);
        EXPECT_EQ(summary.recordCount, std::uint64_t(count));
        EXPECT_EQ(summary.tornTailBytes, 0u);
        EXPECT_FALSE(summary.writerOpenMark);
        EXPECT_EQ(summary.maxRecordLength, defaultAttributes().maxRecordLength);
    }
}

TEST_F(SequentialCheckTest, DamagedFramingIsFoundAtTheRecordThatBreaksIt) {
    writeFile("base.dat", records_);
    const Bytes sound = fileBytes("base.dat");
    // Each record costs its length plus 8 framing bytes, a 4-byte length before and after it, so
    // after the 80-byte header the third record starts at 80 + 18 + 8 = 106.
    const std::uint64_t third = 80 + (10 + 8) + (0 + 8);  // leading word of the third record
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::uint64_t at;
        std::uint64_t tornBytes;
    };
    // Appending a leading length of 7 with one data byte tears 5 bytes at the old end; cutting 100
    // bytes from the 5008-byte framed last record leaves 4908 torn bytes from its start; flipping
    // the first byte of the third record's trailing length (106 + 4 + 300) puts the finding at 106
    // and counts every byte from there, the sound fourth record included, as torn.
    const std::vector<Case> cases = {
        {"torn tail", [](Bytes& b) { b.insert(b.end(), {7, 0, 0, 0, 'a'}); }, sound.size(), 5},
        {"cut in a record", [](Bytes& b) { b.resize(b.size() - 100); }, sound.size() - 5008,
         5008 - 100},
        {"trailing length disagrees", [&](Bytes& b) { b[third + 4 + 300] ^= 1; }, third,
         sound.size() - third},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy of the sound bytes, so damage never accumulates across
        // cases.
        Bytes bytes = sound;
        c.damage(bytes);
        overwrite("damaged.dat", bytes);
        const auto report = inspection::checkDataFile(path("damaged.dat").c_str());
        ASSERT_EQ(report.outcome, CheckOutcome::kFindings) << c.name;
        // One finding even when a sound record follows the broken one: the check stops at the
        // first record whose framing fails.
        ASSERT_EQ(report.findings.size(), 1u) << c.name;
        EXPECT_EQ(report.findings[0].place, FindingPlace::kSequentialRecord) << c.name;
        EXPECT_EQ(report.findings[0].address, c.at) << c.name;
        inspection::FileSummary summary;
        // The summary still succeeds on a damaged file; its torn byte count runs from the
        // finding's address to the end of the file.
        ASSERT_EQ(inspection::summariseDataFile(path("damaged.dat").c_str(), summary), 0);
        EXPECT_EQ(summary.tornTailBytes, c.tornBytes) << c.name;
    }
}

TEST_F(SequentialCheckTest, ARecordLongerThanTheMaximumIsAFinding) {
    // One 4-byte record, framed in 12 bytes at offset 80, so the hand-added record starts at 92.
    writeFile("long.dat", {patternRecord(4, 1)});
    Bytes bytes = fileBytes("long.dat");
    // The 70000-byte record is framed correctly, with equal leading and trailing lengths, so only
    // its length exceeding the maximum makes it a finding.
    appendWord(bytes, 70000);
    bytes.resize(bytes.size() + 70000, 'x');
    appendWord(bytes, 70000);
    overwrite("long.dat", bytes);
    const auto report = inspection::checkDataFile(path("long.dat").c_str());
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].address, 80u + 12u);
    // The oversized record is counted as checked along with the sound one before it.
    EXPECT_EQ(report.recordsChecked, 2u);
}

TEST_F(SequentialCheckTest, AHeaderCutShortIsUnreadable) {
    writeFile("cut.dat", {});
    const Bytes whole = fileBytes("cut.dat");
    // Keeping 40 of the 80 header bytes makes the file unreadable rather than a file with
    // findings, and the report then carries a nonzero status.
    overwrite("cut.dat", Bytes(whole.begin(), whole.begin() + 40));
    const auto report = inspection::checkDataFile(path("cut.dat").c_str());
    EXPECT_EQ(report.outcome, CheckOutcome::kUnreadable);
    EXPECT_NE(report.status, 0);
}

}  // namespace
}  // namespace qel::filesys::testing
