// Rebuilding data files: sound files of either version and sequential files come back with
// every key scan equal to the source's; damaged ones with every record whose slot is whole,
// and the report names what was dropped.
#include "inspection/file_rebuild.h"

#include <filesystem>
#include <functional>

#include "indexed/journal.h"
#include "inspection/inspection_test_support.h"
#include "sequential/sequential_format.h"
#include "sequential_test_support.h"

namespace qel::filesys::inspection::testing {
namespace {

class RebuildTest : public SampleFiles {
  protected:
    RebuildReport rebuild(const std::string& from, const std::string& to, int expected = 0) {
        RebuildReport report;
        EXPECT_EQ(rebuildDataFile(path(from).c_str(), path(to).c_str(), report), expected);
        return report;
    }
    // The records the file holds by primary key (key 0 scanned forward).
    std::map<std::string, std::string> contents(const std::string& name) {
        std::map<std::string, std::string> out;
        const auto all = scans(name);
        EXPECT_FALSE(all.empty()) << name << " does not open";
        if (all.empty()) return out;
        for (const std::string& r : all[0].records) out[r.substr(0, kPrimaryLength)] = r;
        return out;
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
};

class SoundRebuildTest : public RebuildTest, public ::testing::WithParamInterface<bool> {};

// Fills 300 records, then deletes every seventh (i = 0, 7, …, 294: 43 records), so 257 should be
// kept.
TEST_P(SoundRebuildTest, EveryKeyScansAsInTheSource) {
    std::map<std::string, std::string> model;
    ASSERT_EQ(createSample("source", GetParam()), 0);
    fillSample("source", 300, model);
    // Counts progress callbacks; the test requires at least one, so even a 300-record rebuild must
    // report progress.
    int calls = 0;
    RebuildReport report;
    ASSERT_EQ(rebuildDataFile(path("source").c_str(), path("target").c_str(), report,
                              [&](const WorkProgress&) { ++calls; }),
              0);
    EXPECT_EQ(report.olderVersion, GetParam());
    EXPECT_EQ(report.recordsKept, model.size());
    EXPECT_EQ(report.bytesSkipped, 0u);
    // The streamed message is built only when the check fails, so front() is reached only when
    // dropped holds an entry.
    EXPECT_TRUE(report.dropped.empty()) << report.dropped.front().problem;
    EXPECT_GT(calls, 0);
    const auto expected = scans("source");
    // Two scans per key (forward, then backward) for each of the kKeys keys: 8 scans.
    ASSERT_EQ(expected.size(), 2u * kKeys);
    // Equal values of a key with duplicates come back in primary key order.
    EXPECT_EQ(equalValuesByPrimaryKey(scans("target"), sampleKeys()),
              equalValuesByPrimaryKey(expected, sampleKeys()));
    EXPECT_EQ(contents("target"), model);
    // The target must open, pass the library's own index check and keep the source's version.
    void* h = nullptr;
    ASSERT_EQ(open("target", POVFS_OPEN_INPUT, h), 0);
    EXPECT_EQ(indexed::testing::indexFindings(h), "");
    EXPECT_EQ(static_cast<indexed::IsamFileBlock*>(h)->olderVersion(), GetParam());
}

// A freshly created sample with no records must rebuild to a file whose every scan, in both
// directions, is empty.
TEST_P(SoundRebuildTest, AnEmptyFileStaysEmpty) {
    ASSERT_EQ(createSample("source", GetParam()), 0);
    const RebuildReport report = rebuild("source", "target");
    EXPECT_EQ(report.recordsKept, 0u);
    EXPECT_EQ(report.bytesSkipped, 0u);
    const auto target = scans("target");
    ASSERT_EQ(target.size(), 2u * kKeys);
    for (const Scan& s : target) EXPECT_TRUE(s.records.empty());
}

// The bool parameter picks the version given to createSample; the name generator turns it into a
// readable suffix.
INSTANTIATE_TEST_SUITE_P(Versions, SoundRebuildTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Older" : "Current"; });

// Planted damages of a current file: which records each one costs, by primary key index.
TEST_F(RebuildTest, DamagedFilesKeepEveryWholeRecord) {
    std::map<std::string, std::string> model;
    ASSERT_EQ(createSample("sound", false), 0);
    fillSample("sound", 200, model);
    const auto sound = fileBytes(path("sound"));
    const auto extents = this->extents("sound");
    const auto header = reinterpret_cast<const indexed::IsamHeaderFixed*>(sound.data());
    // std::map is ordered, so the victim is the smallest primary key still in the file.
    const std::string victim = model.begin()->first;

    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        // Only a torn slot costs a record; the other damages hit structures the rebuild must work
        // around while keeping every record.
        bool victimLost;  // the victim's slot is torn
    };
    const std::uint32_t root =
        indexed::loadU32(sound.data() + header->keyTableOffset) + 12;  // key 0's root field
    const Case cases[] = {
        {"torn slot",
         [&](auto& b) {
             const auto& e = extents.at(victim);
             // Overwrites the first 16 bytes of the victim's slot with 0xA5, leaving every other
             // slot whole.
             std::fill(b.begin() + long(e.begin), b.begin() + long(e.begin) + 16, 0xA5);
         },
         true},
        {"broken index page",
         [&](auto& b) {
             // Follows the root field inside the copy being damaged and zeroes one page-sized
             // block there, so index 0 can no longer be walked from its root.
             const std::uint32_t page = indexed::loadU32(b.data() + root);
             std::fill(b.begin() + page, b.begin() + page + header->pageSize, 0);
         },
         false},
        {"wrecked free list",
         [&](auto& b) {
             // Walks the classes of the untouched sound header; for each class with a head, the
             // word 4 bytes into its head slot gets a far link, and class 0's head is pointed at
             // offset 3.
             for (const auto& cls : header->freeClasses) {
                 if (cls.firstAddress == 0) continue;
                 indexed::storeU32(b.data() + cls.firstAddress + 4, 0x7FFFFFF0);  // next link
                 auto* head = reinterpret_cast<indexed::IsamHeaderFixed*>(b.data());
                 head->freeClasses[0].firstAddress = 3;  // into the header
             }
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the sound bytes, so the damages never add up.
        auto bytes = sound;
        c.damage(bytes);
        writeBytes(path("damaged"), bytes);
        // The old target is removed first, because the rebuild refuses an existing target.
        std::filesystem::remove(path("target"));
        const RebuildReport report = rebuild("damaged", "target");
        auto expected = model;
        if (c.victimLost) {
            expected.erase(victim);
            ASSERT_FALSE(report.dropped.empty());
            // The first dropped entry must name the torn slot's start, as slotExtents recorded it
            // from index 0 before the damage.
            EXPECT_EQ(report.dropped.front().address, extents.at(victim).begin);
            EXPECT_GT(report.bytesSkipped, 0u);
        }
        EXPECT_EQ(contents("target"), expected);
        void* h = nullptr;
        ASSERT_EQ(open("target", POVFS_OPEN_INPUT, h), 0);
        EXPECT_EQ(indexed::testing::indexFindings(h), "");
        close(h);
    }
}

// Runs for both versions; the sample is recreated each time, so the earlier file is removed first.
TEST_F(RebuildTest, ATruncatedFileKeepsTheRecordsBeforeTheCut) {
    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "older" : "current");
        std::map<std::string, std::string> model;
        std::filesystem::remove(path("sound"));
        ASSERT_EQ(createSample("sound", older), 0);
        fillSample("sound", 200, model);
        auto bytes = fileBytes(path("sound"));
        const auto extents = this->extents("sound");
        // Cuts a third off, plus 5 bytes back: a 30000-byte file keeps 20005 bytes, so the cut
        // usually falls inside a record.
        const std::size_t cut = bytes.size() * 2 / 3 + 5;
        bytes.resize(cut);
        writeBytes(path("damaged"), bytes);
        std::filesystem::remove(path("target"));
        const RebuildReport report = rebuild("damaged", "target");
        const auto rebuilt = contents("target");
        std::size_t before = 0;
        for (const auto& [key, e] : extents) {
            // A record counts as before the cut only if its whole extent (ending at end) lies
            // within the kept bytes; records that straddle the cut may or may not be kept.
            if (e.end > cut) continue;
            ++before;
            EXPECT_EQ(rebuilt.count(key), 1u) << key;
        }
        // Guards against a cut so early that the loop above would check nothing.
        EXPECT_GT(before, 0u);
        // Anything the rebuild keeps, including records past the cut, must equal the model byte
        // for byte.
        for (const auto& [key, r] : rebuilt) EXPECT_EQ(model.at(key), r);
        EXPECT_EQ(report.recordsKept, rebuilt.size());
    }
}

TEST_F(RebuildTest, ADuplicatePrimaryKeyIsDroppedAndNamed) {
    // Built with create rather than createSample, so the file holds only the two records written
    // below.
    ASSERT_EQ(create("source", 24, 120, sampleKeys()), 0);
    void* h = nullptr;
    ASSERT_EQ(open("source", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    ASSERT_EQ(write(h, record(1, 0)), 0);
    ASSERT_EQ(write(h, record(2, 0)), 0);
    ASSERT_EQ(close(h), 0);
    // Make the second record carry the first one's primary key (its index entry stays).
    auto bytes = fileBytes(path("source"));
    const auto extents = this->extents("source");
    const auto& second = extents.at(primary(2));
    // Overwrites the 8-byte primary key 4 bytes into the second record's slot, where its data
    // begins, while index 0 still lists it under its own key.
    std::copy_n(primary(1).begin(), kPrimaryLength, bytes.begin() + long(second.begin) + 4);
    writeBytes(path("source"), bytes);
    const RebuildReport report = rebuild("source", "target");
    EXPECT_EQ(report.recordsKept, 1u);
    EXPECT_EQ(report.recordsDropped, 1u);
    ASSERT_EQ(report.dropped.size(), 1u);
    // The report's problem text must name the cause, checked by substring.
    EXPECT_NE(report.dropped[0].problem.find("same primary key"), std::string::npos);
}

TEST_F(RebuildTest, AJournalBesideTheSourceIsAppliedToACopy) {
    ASSERT_EQ(createSample("source", false), 0);
    void* h = nullptr;
    ASSERT_EQ(open("source", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    std::map<std::string, std::string> model;
    // A write status that is a multiple of 12 (0 or 12) counts as success.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(write(h, record(i, 0)) % 12, 0);
        model[primary(i)] = record(i, 0);
    }
    // The file and its journal as a killed writer leaves them.
    const std::string journal = indexed::Journal::nameFor(path("source").c_str());
    // The file and its journal are copied while the handle is still open, so the copy holds what
    // was on disk before close.
    std::filesystem::copy_file(path("source"), path("crashed"));
    std::filesystem::copy_file(journal, indexed::Journal::nameFor(path("crashed").c_str()));
    ASSERT_EQ(close(h), 0);
    const auto crashedBytes = fileBytes(path("crashed"));

    // The rebuild must find and apply the copied journal; the target must then hold all 40
    // records.
    const RebuildReport report = rebuild("crashed", "target");
    EXPECT_TRUE(report.journalFound);
    EXPECT_TRUE(report.journalApplied);
    EXPECT_EQ(contents("target"), model);
    // Applying the journal must not change the crashed source's bytes, nor remove its journal, nor
    // leave any work file named "rebuild-copy" in the test directory.
    EXPECT_EQ(fileBytes(path("crashed")), crashedBytes);  // the source stays as it was
    EXPECT_TRUE(std::filesystem::exists(indexed::Journal::nameFor(path("crashed").c_str())));
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find("rebuild-copy"), std::string::npos);
}

TEST_F(RebuildTest, NoTargetIsLeftWhenNothingCanBeRebuilt) {
    // 5000 bytes of 0x11 are not recognised as a data file, so the rebuild returns
    // POVFS_NOT_OUR_FILE and writes no target.
    writeBytes(path("junk"), std::vector<std::uint8_t>(5000, 0x11));
    rebuild("junk", "target", POVFS_NOT_OUR_FILE);
    EXPECT_FALSE(exists("target"));
    // A source that does not exist gives status 2 and again no target.
    rebuild("missing", "target", 2);
    EXPECT_FALSE(exists("target"));
    // An existing target is refused and kept.
    ASSERT_EQ(createSample("source", false), 0);
    writeBytes(path("target"), {1, 2, 3});
    rebuild("source", "target", POVFS_FILE_EXISTS);
    // The three bytes of the refused target must survive untouched.
    EXPECT_EQ(fileBytes(path("target")), (std::vector<std::uint8_t>{1, 2, 3}));
}

class SequentialRebuildTest : public filesys::testing::SeqFileTest {};

TEST_F(SequentialRebuildTest, CopiesEveryWholeRecordAndGoesOnAfterDamage) {
    using filesys::testing::patternRecord;
    std::vector<filesys::testing::Bytes> records;
    // Record lengths run from 1 to 700 bytes: record 10 is 1 + 970 % 700 = 271 bytes.
    for (std::uint32_t i = 0; i < 60; ++i) records.push_back(patternRecord(1 + i * 97 % 700, i));
    writeFile("source", records);
    {
        RebuildReport report;
        ASSERT_EQ(rebuildDataFile(path("source").c_str(), path("copy").c_str(), report), 0);
        EXPECT_EQ(report.organisation, Organisation::kSequential);
        EXPECT_EQ(report.recordsKept, records.size());
        EXPECT_EQ(report.bytesSkipped, 0u);
        EXPECT_EQ(readAll("copy").records, records);
    }
    // Tear record 10's trailing length word and cut the last record short.
    auto bytes = fileBytes("source");
    std::size_t at = kSeqHeaderLength;
    // Each sequential record takes its data plus 8 bytes (a 4-byte length word before it and one
    // after), so at ends as the offset of record 10.
    for (std::size_t i = 0; i < 10; ++i) at += records[i].size() + 8;
    // Past record 10's leading length word and data, this is the first byte of its trailing length
    // word.
    const std::size_t torn = at + 4 + records[10].size();
    bytes[torn] ^= 0xFF;
    // Dropping 3 bytes leaves the last record without the end of its trailing length word.
    bytes.resize(bytes.size() - 3);
    writeRaw("damaged", bytes);
    RebuildReport report;
    ASSERT_EQ(rebuildDataFile(path("damaged").c_str(), path("rebuilt").c_str(), report), 0);
    auto expected = records;
    // The cut last record and the torn record 10 are both dropped; the other 58 are kept in order.
    expected.pop_back();
    expected.erase(expected.begin() + 10);
    EXPECT_EQ(readAll("rebuilt").records, expected);
    EXPECT_EQ(report.recordsKept, expected.size());
    ASSERT_EQ(report.dropped.size(), 2u);
    EXPECT_EQ(report.dropped[0].address, at);
    // Skipped bytes are the whole of record 10 (271 + 8 = 279) plus the last record's data and
    // length words less the 3 cut bytes.
    EXPECT_EQ(report.bytesSkipped, records[10].size() + 8 + records.back().size() + 8 - 3);
    void* h = nullptr;
    ASSERT_EQ(open("rebuilt", POVFS_OPEN_INPUT, h), 0);
    FileAttributes a{};
    // size goes in as the room in a and comes back from the call.
    std::uint32_t size = sizeof a;
    ASSERT_EQ(call(POVFS_SEQ_GET_ATTRIBUTES, &h, &a, &size), 0);
    // The rebuilt file's attributes must equal those of defaultAttributes().
    EXPECT_EQ(a.maxRecordLength, defaultAttributes().maxRecordLength);
    EXPECT_EQ(a.thirdLength, defaultAttributes().thirdLength);
    close(h);
}

}  // namespace
}  // namespace qel::filesys::inspection::testing
