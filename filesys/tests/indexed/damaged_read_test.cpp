// Reads from indexed files whose indexes or record slots were changed after close: every
// read path gives status 30 instead of a record that does not carry the key that led to it,
// and leaves the caller's record area untouched. Both the view (input opens) and the file
// reads (input-output opens) are checked.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "indexed/btree_page.h"
#include "indexed/indexed_format.h"
#include "indexed/isam_test_support.h"

namespace qel::filesys::indexed::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kUntouched(256, '#');  // the record area as the read helper fills it

struct Lookup {
    int key;
    std::string value;
    std::string primary = {};  // the primary key an alternate entry holds
};

// Records "PPPP AAA NN tail": primary key at 1 (4 bytes), alternate key 1 at 6 (3 bytes,
// duplicates), alternate key 2 at 10 (2 bytes).
class DamagedReadTest : public IsamTest {
  protected:
    void SetUp() override {
        IsamTest::SetUp();
        ASSERT_EQ(create("f", 11, 100, {{1, 4}, {6, 3, true}, {10, 2}}), 0);
        void* h = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
        for (const char* r : {"0010 AAA 01 first", "0020 BBB 02 second", "0030 CCC 03 third"})
            ASSERT_EQ(write(h, r), 0);
        ASSERT_EQ(close(h), 0);
        std::ifstream in(path("f"), std::ios::binary);
        valid_ = Bytes(std::istreambuf_iterator<char>(in), {});
    }

    static std::size_t find(const Bytes& bytes, const std::string& text) {
        const auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
        EXPECT_NE(at, bytes.end()) << text;
        return std::size_t(at - bytes.begin());
    }
    static std::string word(std::uint32_t value) {
        return std::string(reinterpret_cast<const char*>(&value), 4);
    }
    // The address of a record's slot.
    std::uint32_t slotOf(const std::string& record) const {
        return std::uint32_t(find(valid_, record) - 4);
    }
    // Where the leaf of index k (a root leaf, in files this small) keeps entry i's data item.
    std::size_t dataItemOf(int k, int i) const {
        const auto& table =
            reinterpret_cast<const KeyTableEntry*>(valid_.data() + kKeyTableOffset)[k];
        IndexHeader index;
        std::memcpy(&index, valid_.data() + table.indexHeaderOffset, sizeof index);
        EXPECT_NE(index.rootAddress, 0u);
        return index.rootAddress + kIndexPageEntriesOffset + std::size_t(i) * index.dataSize;
    }
    void spit(const Bytes& bytes) {
        std::ofstream out(path("f"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Every way of reading the record that `lookup` leads to gives 30, and copies nothing.
    static void expectDamaged(void*& h, const Lookup& lookup) {
        SCOPED_TRACE("key " + std::to_string(lookup.key) + " value " + lookup.value);
        for (int request :
             {POVFS_ISAM_READ_EQUAL, POVFS_ISAM_READ_GREATER_EQUAL, POVFS_ISAM_READ_LESS_EQUAL}) {
            const Result r = read(h, request, lookup.key, lookup.value);
            EXPECT_EQ(r.status, POVFS_FILE_DAMAGED) << request;
            EXPECT_EQ(r.record, kUntouched) << request;
        }
        // A start finds the entry; reading its record is refused.
        EXPECT_LE(read(h, POVFS_ISAM_READ_EQUAL, lookup.key, lookup.value, 0).status,
                  POVFS_DUPLICATE_ALTERNATE);
        EXPECT_EQ(read(h, POVFS_ISAM_READ_CURRENT, lookup.key).status, POVFS_FILE_DAMAGED);
        const Result exact =
            read(h, POVFS_ISAM_POSITION_EXACT, lookup.key, lookup.value, 256, lookup.primary);
        EXPECT_EQ(exact.status, POVFS_FILE_DAMAGED);
        EXPECT_EQ(exact.record.substr(4), kUntouched.substr(4));
    }

    // Reads in key order over every key: each record handed out carries the key the index gave
    // (the key area); the damaged ones give 30. Returns the number of 30s met forwards and
    // backwards.
    static int scanAll(void*& h) {
        int damaged = 0;
        const std::uint16_t offsets[] = {0, 5, 9}, lengths[] = {4, 3, 2};
        for (int k = 0; k < 3; ++k) {
            for (auto [first, step] : {std::pair{POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT},
                                       std::pair{POVFS_ISAM_READ_LAST, POVFS_ISAM_READ_PREVIOUS}}) {
                Result r = read(h, first, k);
                for (int n = 0; n < 10 && r.status != POVFS_END_OF_FILE; ++n) {
                    if (r.status == POVFS_FILE_DAMAGED) {
                        ++damaged;
                        EXPECT_EQ(r.record, kUntouched);
                    } else {
                        EXPECT_LE(r.status, POVFS_DUPLICATE_ALTERNATE);
                        EXPECT_EQ(r.record.substr(offsets[k], lengths[k]), r.key) << "key " << k;
                    }
                    r = read(h, step, k);
                }
            }
        }
        return damaged;
    }

    Bytes valid_;
};

TEST_F(DamagedReadTest, RecordsThatDoNotCarryTheirKeyAreNeverHandedOut) {
    const std::string first = "0010 AAA 01 first", second = "0020 BBB 02 second";
    auto put = [](Bytes& b, std::size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), b.begin() + std::ptrdiff_t(at));
    };
    auto setSlotLength = [](Bytes& b, std::size_t slot, std::uint32_t length) {
        b[slot + 1] = std::uint8_t(length), b[slot + 2] = std::uint8_t(length >> 8);
        b[slot + 3] = std::uint8_t(length >> 16);
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<Lookup> damaged;  // each leads to a record that must be refused
        Lookup sound;                 // still reads its record
    };
    std::vector<Case> cases;
    {
        Bytes b = valid_;
        ASSERT_EQ(b[dataItemOf(0, 1)], slotOf(second) & 0xFF);
        put(b, dataItemOf(0, 0), word(slotOf(second)));
        put(b, dataItemOf(0, 1), word(slotOf(first)));
        cases.push_back({"index 0 addresses swapped",
                         b,
                         {{0, "0010"}, {0, "0020"}, {1, "AAA", "0010"}, {2, "02", "0020"}},
                         {0, "0030"}});
    }
    {
        Bytes b = valid_;
        put(b, slotOf(second) + 4, "0025");
        cases.push_back({"a record's primary key overwritten",
                         b,
                         {{0, "0020"}, {1, "BBB", "0020"}, {2, "02", "0020"}},
                         {0, "0010"}});
    }
    {
        Bytes b = valid_;
        put(b, slotOf(second) + 4 + 5, "BBX");
        cases.push_back(
            {"a record's alternate key overwritten", b, {{1, "BBB", "0020"}}, {0, "0020"}});
    }
    {
        Bytes b = valid_;
        ASSERT_EQ(std::string(b.begin() + std::ptrdiff_t(dataItemOf(2, 1)),
                              b.begin() + std::ptrdiff_t(dataItemOf(2, 1)) + 4),
                  "0020");
        put(b, dataItemOf(2, 1), "0030");
        cases.push_back(
            {"an alternate entry's primary key changed", b, {{2, "02", "0030"}}, {2, "03"}});
    }
    {
        Bytes b = valid_;
        setSlotLength(b, slotOf(second), 101 + 4);
        cases.push_back(
            {"slot length above the maximum", b, {{0, "0020"}, {1, "BBB", "0020"}}, {0, "0030"}});
    }
    {
        Bytes b = valid_;
        setSlotLength(b, slotOf(second), 10 + 4);
        cases.push_back(
            {"slot length below the end of the last key", b, {{0, "0020"}}, {0, "0030"}});
    }
    {
        Bytes b = valid_;
        b[slotOf(second)] = kSlotFree;
        cases.push_back({"a free slot", b, {{0, "0020"}, {2, "02", "0020"}}, {0, "0010"}});
    }
    for (std::uint32_t wild : {16u, std::uint32_t(valid_.size()) - 2, 0x7FFFFFF0u}) {
        Bytes b = valid_;
        put(b, dataItemOf(0, 1), word(wild));
        cases.push_back({"an address in the header or past the end",
                         b,
                         {{0, "0020"}, {1, "BBB", "0020"}},
                         {0, "0010"}});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spit(c.bytes);
        for (std::uint8_t mode : {POVFS_OPEN_INPUT, POVFS_OPEN_INPUT_OUTPUT}) {
            SCOPED_TRACE(mode == POVFS_OPEN_INPUT ? "through the view" : "through the file");
            void* h = nullptr;
            ASSERT_EQ(open("f", mode, h), 0);
            for (const Lookup& l : c.damaged) expectDamaged(h, l);
            const Result sound = read(h, POVFS_ISAM_READ_EQUAL, c.sound.key, c.sound.value);
            EXPECT_LE(sound.status, POVFS_DUPLICATE_ALTERNATE);
            EXPECT_GE(scanAll(h), 1);
            ASSERT_EQ(close(h), 0);
        }
    }
}

}  // namespace
}  // namespace qel::filesys::indexed::testing
