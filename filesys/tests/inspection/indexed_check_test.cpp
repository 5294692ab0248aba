// The summary and check of indexed files: sound files of every kind give no finding, planted
// damages are found where they lie, cut and garbage files never take the check outside the
// file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

#include "indexed/indexed_open.h"
#include "indexed/older_format.h"
#include "indexed/isam_test_support.h"
#include "inspection/file_check.h"
#include "inspection/file_summary.h"

namespace qel::filesys::indexed::testing {
namespace {

using inspection::CheckOutcome;
using inspection::CheckReport;
using inspection::FindingPlace;
using Bytes = std::vector<std::uint8_t>;

// Primary key "%06d", then an alternate key with duplicates, then filler up to `length`.
std::string record(int i, std::size_t length) {
    char head[16];
    // Primary key as six digits, then i % 7 as four digits: i = 12 gives "0000120005".
    std::snprintf(head, sizeof head, "%06d%04d", i, i % 7);
    std::string r = head;
    // Pads with one letter, 'a' + i % 26 (i = 12 pads with 'm'), up to length; it never shortens
    // the 10-byte head.
    r.resize(std::max<std::size_t>(length, r.size()), char('a' + i % 26));
    return r;
}

// One line per finding (place, hex address, key, problem), shown in failure messages.
std::string describe(const CheckReport& report) {
    std::string text;
    for (const auto& f : report.findings)
        text += std::string(inspection::placeName(f.place)) + " 0x" +
                [&] { char b[16]; std::snprintf(b, sizeof b, "%llx", (unsigned long long)f.address); return std::string(b); }() +
                " key " + std::to_string(f.key) + ": " + f.problem + "\n";
    return text;
}

bool found(const CheckReport& report, FindingPlace place, std::uint64_t address, int key,
           const std::string& words) {
    // A finding matches only if place, address and key are all equal and problem contains words as
    // a substring.
    for (const auto& f : report.findings)
        if (f.place == place && f.address == address && f.key == key &&
            f.problem.find(words) != std::string::npos)
            return true;
    return false;
}

class IndexedCheckTest : public IsamTest {
  protected:
    Bytes bytesOf(const std::string& name) const {
        // Opening at the end lets tellg give the file size, used to size the buffer before reading
        // from the start.
        std::ifstream in(path(name), std::ios::binary | std::ios::ate);
        Bytes out(std::size_t(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
        return out;
    }
    void put(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    CheckReport check(const std::string& name) {
        return inspection::checkDataFile(path(name).c_str());
    }
    void eraseKey(void*& h, int i) {
        // Finds the record by its 6-character primary key through key 0, then deletes it.
        ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, record(i, 10).substr(0, 6)).status, 0);
        ASSERT_EQ(erase(h), 0);
    }
    // `count` records of `length` bytes (varying when 0), then the deletions.
    void fill(const std::string& name, int count, std::size_t length, const std::vector<int>& gone,
              std::uint32_t minLength = 12, std::uint32_t maxLength = 60) {
        // Key 0 is the unique 6-byte primary key at position 1; key 1 is the 4-byte key with
        // duplicates at position 7.
        ASSERT_EQ(create(name, minLength, maxLength, {{1, 6}, {7, 4, true}}), 0);
        void* h = nullptr;
        ASSERT_EQ(open(name, POVFS_OPEN_INPUT_OUTPUT, h), 0);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(write(h, record(i, length ? length : 12 + i % 49)) % 12, 0);  // 0 or 12
        for (int i : gone) eraseKey(h, i);
        ASSERT_EQ(close(h), 0);
    }
};

TEST_F(IndexedCheckTest, SoundCurrentFilesGiveNoFinding) {
    // Several keys with duplicates; deletions, rewrites that grow and move records, and
    // writes into freed slots, so free slots of several classes and free pages exist.
    ASSERT_EQ(create("many.dat", 12, 60, {{1, 6}, {7, 4, true}, {11, 2, true}}), 0);
    void* h = nullptr;
    ASSERT_EQ(open("many.dat", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(write(h, record(i, 12 + i % 49)) % 12, 0);
    // Deletes every third record: 1000 of 3000.
    for (int i = 0; i < 3000; i += 3) eraseKey(h, i);
    // i starts at 1 and steps by 9, so i % 3 stays 1 and every record read here survived the
    // deletions.
    for (int i = 1; i < 3000; i += 9) {
        ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, record(i, 10).substr(0, 6)).status, 0);
        // Writes 60 bytes of record i + 5 under record i's primary key, so the record grows and
        // its alternate key changes.
        ASSERT_EQ(rewrite(h, record(i + 5, 60).replace(0, 6, record(i, 6).substr(0, 6))) % 12, 0);
    }
    // 400 more writes can reuse freed slots; 2000 + 400 gives the 2400 records counted below.
    for (int i = 3000; i < 3400; ++i) ASSERT_EQ(write(h, record(i, 12 + i % 30)) % 12, 0);
    ASSERT_EQ(close(h), 0);
    // Equal minimum and maximum: one free class; shorter records leave slack behind freed
    // slots that are reused.
    fill("one-class.dat", 300, 0, {}, 60, 60);
    ASSERT_EQ(open("one-class.dat", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    for (int i = 0; i < 300; i += 2) eraseKey(h, i);
    // Shorter records (12 to 41 bytes) go into the 60-byte freed slots, leaving slack; every
    // fourth record is then deleted again.
    for (int i = 0; i < 300; i += 2) ASSERT_EQ(write(h, record(i, 12 + (i * 7) % 30)) % 12, 0);
    for (int i = 0; i < 300; i += 4) eraseKey(h, i);
    ASSERT_EQ(close(h), 0);
    ASSERT_EQ(create("empty.dat", 12, 60, {{1, 6}, {7, 4, true}}), 0);
    // All 20 records are deleted, so the file is empty but has been written.
    fill("emptied.dat", 20, 30, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});

    for (const char* name : {"many.dat", "one-class.dat", "empty.dat", "emptied.dat"}) {
        const CheckReport report = check(name);
        EXPECT_EQ(report.outcome, CheckOutcome::kClean) << name << "\n" << describe(report);
        EXPECT_FALSE(report.olderVersion);
    }
    inspection::FileSummary summary;
    ASSERT_EQ(inspection::summariseDataFile(path("many.dat").c_str(), summary), 0);
    EXPECT_EQ(summary.recordCount, 2400u);
    ASSERT_EQ(summary.indexes.size(), 3u);
    for (const auto& index : summary.indexes) EXPECT_EQ(index.entries, 2400u);
    // 2400 entries need more than one index level.
    EXPECT_GT(summary.indexes[0].depth, 1u);
    EXPECT_EQ(check("many.dat").recordsChecked, 2400u);
}

TEST_F(IndexedCheckTest, TheSummaryCountsRecordsFreeSlotsAndIndexes) {
    // 50 records of 30 bytes, 5 deleted: 5 free slots of 34 bytes each.
    fill("counted.dat", 50, 30, {10, 11, 12, 13, 14});
    inspection::FileSummary s;
    ASSERT_EQ(inspection::summariseDataFile(path("counted.dat").c_str(), s), 0);
    EXPECT_EQ(s.organisation, inspection::Organisation::kIndexed);
    EXPECT_EQ(s.version, kCurrentVersion);
    EXPECT_EQ(s.recordCount, 45u);
    EXPECT_EQ(s.minRecordLength, 12u);
    EXPECT_EQ(s.maxRecordLength, 60u);
    EXPECT_EQ(s.fileSize, bytesOf("counted.dat").size());
    EXPECT_EQ(s.freeClassCount, 5u);
    std::uint64_t slots = 0, bytes = 0;
    for (const auto& c : s.freeClasses) slots += c.slots, bytes += c.bytes;
    EXPECT_EQ(slots, 5u);
    EXPECT_EQ(bytes, 5u * 34u);
    ASSERT_EQ(s.keys.size(), 2u);
    EXPECT_EQ(s.keys[1].position, 7u);
    EXPECT_TRUE(s.keys[1].duplicates);
    // 45 entries fit in one leaf, so each index is a single root page.
    for (const auto& index : s.indexes) {
        EXPECT_EQ(index.entries, 45u);
        EXPECT_EQ(index.depth, 1u);
        EXPECT_EQ(index.pages, 1u);
        EXPECT_NE(index.root, 0u);
    }
    EXPECT_FALSE(s.recoveryPending);
}

// Where the parts of the damage fixture lie.
struct Layout {
    IsamHeaderFixed header;
    std::uint32_t root[2];
    std::uint32_t leafKeys0;  // offset of the keys in index 0's root leaf
    std::uint32_t freeSlot;   // the head of a free-space class
    std::uint32_t freeClass;  // its class, 0-based
};

// Copies out the header, then each of the first two keys' 16-byte key table entries and index
// headers to find the roots.
Layout layoutOf(const Bytes& b) {
    Layout l{};
    std::memcpy(&l.header, b.data(), sizeof l.header);
    for (int k = 0; k < 2; ++k) {
        KeyTableEntry e;
        std::memcpy(&e, b.data() + kKeyTableOffset + 16 * k, sizeof e);
        IndexHeader ih;
        std::memcpy(&ih, b.data() + e.indexHeaderOffset, sizeof ih);
        l.root[k] = ih.rootAddress;
        // The keys of a leaf begin after a 20-byte page header and leafMaxKeys + 2 four-byte
        // words: leafMaxKeys 30 would give 20 + 128 = 148.
        if (k == 0) l.leafKeys0 = 20 + (ih.leafMaxKeys + 2) * 4;
    }
    for (std::uint32_t c = 0; c < kFreeSpaceClasses; ++c)
        if (l.header.freeClasses[c].firstAddress) l.freeSlot = l.header.freeClasses[c].firstAddress, l.freeClass = c;
    return l;
}

TEST_F(IndexedCheckTest, PlantedDamagesAreFoundWhereTheyLie) {
    fill("base.dat", 50, 30, {10, 11, 12, 13, 14});
    const Bytes sound = bytesOf("base.dat");
    const Layout l = layoutOf(sound);
    ASSERT_NE(l.freeSlot, 0u);
    // Index 0's first entry addresses the slot of record 000000, the smallest primary key.
    const std::uint32_t firstSlot = loadU32(sound.data() + l.root[0] + 20);  // record 000000
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        FindingPlace place;
        std::uint64_t address;
        int key;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"entry at a free slot", [&](Bytes& b) { storeU32(b.data() + l.root[0] + 20, l.freeSlot); },
         FindingPlace::kIndexEntry, l.root[0], 0, "which is a free slot"},
        {"slot no index reaches", [&](Bytes& b) { b[l.freeSlot] = kSlotRecord; },
         FindingPlace::kRecordSlot, l.freeSlot, 0, "not reached from index 0"},
        {"alternate key changed in the record",
         [&](Bytes& b) { std::memcpy(b.data() + firstSlot + 4 + 6, "9999", 4); },
         FindingPlace::kIndexEntry, l.root[1], 1, "carries another key 1"},
        {"free list cycle", [&](Bytes& b) { storeU32(b.data() + l.freeSlot + 4, l.freeSlot); },
         FindingPlace::kFreeSlot, l.freeSlot, -1, "comes back to"},
        {"free slot inside a live one",
         [&](Bytes& b) { storeU32(b.data() + 196 + 8 * l.freeClass + 4, firstSlot + 8); },
         FindingPlace::kFreeSlot, firstSlot + 8, -1, "inside a record slot"},
        {"record count off by one", [&](Bytes& b) { storeU32(b.data() + 16, 46); },
         FindingPlace::kHeader, 16, -1, "counts 46 records"},
        {"leaf out of order",
         [&](Bytes& b) { std::swap_ranges(b.data() + l.root[0] + l.leafKeys0, b.data() + l.root[0] + l.leafKeys0 + 6,
                                          b.data() + l.root[0] + l.leafKeys0 + 6); },
         FindingPlace::kIndexPage, l.root[0], 0, "is not above"},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy of the sound file.
        Bytes bytes = sound;
        c.damage(bytes);
        put("damaged.dat", bytes);
        const CheckReport report = check("damaged.dat");
        EXPECT_EQ(report.outcome, CheckOutcome::kFindings) << c.name;
        EXPECT_TRUE(found(report, c.place, c.address, c.key, c.words))
            << c.name << "\n" << describe(report);
    }
}

TEST_F(IndexedCheckTest, OlderFilesAreCheckedThroughTheirRecordPageChain) {
    // The trailing 2 is passed as the key count; the true argument to createIndexedFile creates
    // the file in the older format.
    const auto raw = attributes(12, 60, {{1, 6}, {7, 4, true}}, 2);
    ASSERT_EQ(createIndexedFile(*reinterpret_cast<const FileAttributes*>(raw.data()),
                                path("older.dat").c_str(), 0, true),
              0);
    void* h = nullptr;
    ASSERT_EQ(open("older.dat", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    // Since 37 and 600 have no common factor, (i * 37) % 600 writes each key 0..599 once, in
    // scattered order.
    for (int i = 0; i < 600; ++i) ASSERT_EQ(write(h, record((i * 37) % 600, 12 + i % 49)) % 12, 0);
    // Deletes 150 records, leaving 450.
    for (int i = 0; i < 600; i += 4) eraseKey(h, i);
    ASSERT_EQ(close(h), 0);
    const CheckReport sound = check("older.dat");
    EXPECT_EQ(sound.outcome, CheckOutcome::kClean) << describe(sound);
    EXPECT_TRUE(sound.olderVersion);
    EXPECT_EQ(sound.recordsChecked, 450u);
    inspection::FileSummary s;
    ASSERT_EQ(inspection::summariseDataFile(path("older.dat").c_str(), s), 0);
    EXPECT_TRUE(s.olderVersion);
    EXPECT_EQ(s.recordCount, 450u);
    EXPECT_GT(s.recordPages, 1u);

    // A broken link back from the second page of the chain.
    Bytes bytes = bytesOf("older.dat");
    older::OlderHeaderFixed o;
    std::memcpy(&o, bytes.data(), sizeof o);
    // The word 24 bytes into the first record page links to the second page; 28 bytes into that
    // page lies its link back, which is overwritten.
    const std::uint32_t second = loadU32(bytes.data() + o.firstRecordPage + 24);
    storeU32(bytes.data() + second + 28, 0x1234);
    put("older.dat", bytes);
    const CheckReport broken = check("older.dat");
    EXPECT_TRUE(found(broken, FindingPlace::kRecordPage, second, -1, "previous link"))
        << describe(broken);
}

TEST_F(IndexedCheckTest, CutAndGarbageFilesGiveFindingsOrUnreadableNeverACrash) {
    fill("base.dat", 400, 0, {5, 6, 7, 100, 200});
    const Bytes sound = bytesOf("base.dat");
    // The header's own length, used to cut just before, at and after its end.
    const std::uint32_t header = layoutOf(sound).header.headerLength;
    std::mt19937 random(7);
    // Cut sizes run from nothing to one byte short; each must give a non-clean outcome, and the
    // summary is called only to show it does not crash.
    for (std::size_t size : {std::size_t(0), std::size_t(10), std::size_t(300), std::size_t(header - 1),
                             std::size_t(header), std::size_t(header + 7), sound.size() / 2,
                             sound.size() - 1}) {
        put("cut.dat", Bytes(sound.begin(), sound.begin() + std::ptrdiff_t(size)));
        EXPECT_NE(check("cut.dat").outcome, CheckOutcome::kClean) << size;
        inspection::FileSummary s;
        inspection::summariseDataFile(path("cut.dat").c_str(), s);
    }
    for (int round = 0; round < 20; ++round) {
        // The header kept, everything after it random; then random bytes in the header too.
        Bytes bytes = sound;
        // Rounds 0 to 9 keep the header and randomise every byte after it; rounds 10 to 19 change
        // about one byte in 50 from offset 332 onward.
        for (std::size_t i = round < 10 ? header : 332; i < bytes.size(); ++i)
            if (round < 10 || random() % 50 == 0) bytes[i] = std::uint8_t(random());
        put("garbage.dat", bytes);
        const CheckReport report = check("garbage.dat");
        EXPECT_NE(report.outcome, CheckOutcome::kClean) << round;
        // However wrecked the file, the report keeps at most kMaxFindingsKept findings.
        EXPECT_LE(report.findings.size(), inspection::kMaxFindingsKept);
        inspection::FileSummary s;
        inspection::summariseDataFile(path("garbage.dat").c_str(), s);
    }
}

}  // namespace
}  // namespace qel::filesys::indexed::testing
