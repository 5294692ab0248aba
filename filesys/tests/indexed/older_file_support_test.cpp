// The writer and the checker of older-version files: every file the writer lays out passes
// the checker and opens in the library with sound indexes whose keys are the records' keys;
// every damage planted in such a file is found by the checker, on the page that carries it.
#include <algorithm>
#include <map>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "indexed/older_file_checker.h"
#include "indexed/older_file_writer.h"

namespace qel::filesys::indexed::testing {
namespace {

std::string primaryKey(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "P%07d", i * 7919 % 100000);
    return text;
}

// A record of `length` bytes: primary key at 1, a group code of 3 bytes (few values, so
// duplicates) at 9, a unique number at 12, a 100-byte text at 16 (deep enough trees), filler.
std::string record(int i, std::size_t length) {
    std::string r = primaryKey(i);
    char group[4];
    std::snprintf(group, sizeof group, "G%02d", i % 7);
    r += group;
    const std::uint32_t number = std::uint32_t(i) * 2654435761u;
    r.append(reinterpret_cast<const char*>(&number), 4);
    char text[101];
    std::snprintf(text, sizeof text, "%-100d", 1000000 - i * 13);
    r += text;
    r.resize(std::max(length, r.size()), char('a' + i % 26));
    return r;
}

const std::vector<Key> kManyKeys = {
    {1, 8}, {9, 3, true}, {12, 4, false, POVFS_KEY_TYPE_UINT32}, {16, 100}};

struct WriterCase {
    const char* name;
    OlderLayout layout;
    int records;
    std::size_t shortest, longest;  // record lengths spread over this range
    std::uint32_t pageSize;         // the record page size P the file must get
};
void PrintTo(const WriterCase& c, std::ostream* out) {
    *out << c.name;
}

class OlderFileSupportTest : public IsamTest, public ::testing::WithParamInterface<WriterCase> {
  protected:
    // A start (a read of length 0) on key k; the key area afterwards in `key`.
    static int start(void* handle, int request, int k, std::string& key, std::size_t keyLength) {
        char area[257] = {};
        std::memcpy(area, key.data(), std::min<std::size_t>(key.size(), 256));
        std::uint32_t length = 0;
        char recordArea[8];
        const int st =
            _povpIsam(std::int16_t(request), &handle, recordArea, &length, area, std::uint8_t(k));
        key.assign(area, keyLength);
        return st;
    }

    // The keys of index k as the library walks them, in order.
    static std::vector<std::string> walk(void* handle, int k, std::size_t keyLength) {
        std::vector<std::string> keys;
        std::string key;
        for (int st = start(handle, POVFS_ISAM_READ_FIRST, k, key, keyLength);
             (st == 0 || st == POVFS_DUPLICATE_ALTERNATE) && keys.size() < 100000;
             st = start(handle, POVFS_ISAM_READ_NEXT, k, key, keyLength))
            keys.push_back(key);
        return keys;
    }

    // What a reader in key order of key k must meet: every record's value, in index order.
    static std::vector<std::string> expectedKeys(const std::vector<std::string>& records,
                                                 const Key& key) {
        std::vector<std::string> keys;
        for (const std::string& r : records) keys.push_back(r.substr(key.position - 1, key.length));
        std::stable_sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
            if (key.type == POVFS_KEY_TYPE_UINT32) return loadU32(a.data()) < loadU32(b.data());
            return a < b;
        });
        return keys;
    }

    // Opens the file in `mode` and checks the library's view of every index.
    void crossCheck(const std::string& name, std::uint8_t mode, const OlderLayout& layout,
                    const std::vector<std::string>& records) {
        void* h = nullptr;
        ASSERT_EQ(open(name, mode, h), 0);
        EXPECT_EQ(indexFindings(h), "");
        for (std::size_t k = 0; k < layout.keys.size(); ++k) {
            const Key& key = layout.keys[k];
            const std::vector<std::string> expected = expectedKeys(records, key);
            EXPECT_EQ(walk(h, int(k), key.length), expected) << "key " << k;
            std::string probe;
            if (expected.empty()) {
                EXPECT_EQ(start(h, POVFS_ISAM_READ_FIRST, int(k), probe, key.length),
                          POVFS_END_OF_FILE);
                continue;
            }
            // Starts on existing values, between values and beyond the last one.
            for (std::size_t i = 0; i < expected.size(); i += 1 + expected.size() / 5) {
                probe = expected[i];
                const int st = start(h, POVFS_ISAM_READ_EQUAL, int(k), probe, key.length);
                // An equal start lands on the first of equal values and reports the others.
                const bool more = std::count(expected.begin(), expected.end(), expected[i]) > 1;
                EXPECT_EQ(st, key.duplicates && more ? POVFS_DUPLICATE_ALTERNATE : 0) << k;
                std::size_t above = i;
                while (above < expected.size() && expected[above] == expected[i]) ++above;
                probe = expected[i];
                EXPECT_EQ(start(h, POVFS_ISAM_READ_GREATER, int(k), probe, key.length),
                          above < expected.size() ? 0 : POVFS_NO_RECORD);
                if (above < expected.size()) {
                    EXPECT_EQ(probe, expected[above]) << k;
                }
            }
            probe = expected.back();
            EXPECT_EQ(start(h, POVFS_ISAM_READ_GREATER, int(k), probe, key.length),
                      POVFS_NO_RECORD);
            probe = expected.front();
            EXPECT_EQ(start(h, POVFS_ISAM_READ_LESS, int(k), probe, key.length), POVFS_END_OF_FILE);
        }
        EXPECT_EQ(close(h), 0);
    }
};

TEST_P(OlderFileSupportTest, WrittenFilesPassTheCheckerAndOpenWithSoundIndexes) {
    const WriterCase& c = GetParam();
    std::vector<std::string> records;
    for (int i = 0; i < c.records; ++i) {
        const std::size_t span = c.longest - c.shortest;
        records.push_back(record(i, c.shortest + (span ? std::size_t(i) * 7919 % (span + 1) : 0)));
    }
    const std::string file = path("older");
    ASSERT_EQ(writeOlderFile(file, c.layout, records), "");
    EXPECT_EQ(checkOlderFile(file), "");
    {
        std::ifstream in(file, std::ios::binary);
        std::uint8_t header[128];
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(header), sizeof header));
        EXPECT_EQ(loadU32(header + 124), c.pageSize);
        EXPECT_EQ(loadU32(header + 84), c.pageSize);
    }

    std::vector<std::string> inOrder = records;
    std::sort(inOrder.begin(), inOrder.end(), [&](const std::string& a, const std::string& b) {
        return a.compare(0, 8, b, 0, 8) < 0;
    });
    EXPECT_EQ(olderRecords(file), inOrder);

    crossCheck("older", POVFS_OPEN_INPUT, c.layout, records);
    crossCheck("older", POVFS_OPEN_INPUT_OUTPUT, c.layout, records);
    // The close of a writer leaves a file that reads the same.
    EXPECT_EQ(checkOlderFile(file), "");
    EXPECT_EQ(olderRecords(file), inOrder);
}

// The library reads every record of a file it did not write, and after writes, rewrites
// (shorter and longer) and deletes leaves a file the checker calls sound, holding exactly the
// records it should, in key order.
TEST_P(OlderFileSupportTest, TheLibraryReadsAndChangesWrittenFiles) {
    const WriterCase& c = GetParam();
    std::map<std::string, std::string> model;
    std::vector<std::string> records;
    for (int i = 0; i < c.records; ++i) {
        const std::size_t span = c.longest - c.shortest;
        records.push_back(record(i, c.shortest + (span ? std::size_t(i) * 7919 % (span + 1) : 0)));
        model[records.back().substr(0, 8)] = records.back();
    }
    const std::string file = path("older");
    ASSERT_EQ(writeOlderFile(file, c.layout, records), "");
    // A page holds records up to P - 40 bytes; every key ends by byte 116.
    const std::uint32_t longest = std::min<std::uint32_t>(c.layout.maxLength, c.pageSize - 40);
    const std::uint32_t shortest = std::max<std::uint32_t>(c.layout.minLength, 120);

    void* h = nullptr;
    ASSERT_EQ(open("older", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    for (const auto& [key, rec] : model) {
        const testing::Result r = read(h, POVFS_ISAM_READ_EQUAL, 0, key, longest);
        ASSERT_EQ(r.status, 0) << key;
        ASSERT_EQ(r.record, rec) << key;
    }
    int i = 0;
    for (auto it = model.begin(); it != model.end(); ++i) {
        ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, it->first, longest).status, 0);
        if (i % 3 == 0) {
            ASSERT_EQ(erase(h), 0);
            it = model.erase(it);
            continue;
        }
        if (i % 3 == 1) {
            // Longer and shorter by turns, within the file's lengths.
            std::string changed = it->second;
            const std::size_t length =
                i % 2 ? std::min<std::size_t>(longest, changed.size() * 2) : shortest;
            changed.resize(length, char('a' + i % 26));
            const int st = rewrite(h, changed);
            ASSERT_TRUE(st == 0 || st == POVFS_DUPLICATE_ALTERNATE) << st;
            it->second = changed;
        }
        ++it;
    }
    for (int j = c.records; j < c.records + c.records / 2 + 5; ++j) {
        const std::string r = record(j, shortest + std::size_t(j) * 131 % (longest - shortest + 1));
        const int st = write(h, r);
        ASSERT_TRUE(st == 0 || st == POVFS_DUPLICATE_ALTERNATE) << st;
        model[r.substr(0, 8)] = r;
    }
    ASSERT_EQ(close(h), 0);

    EXPECT_EQ(checkOlderFile(file), "");
    std::vector<std::string> expected;
    for (const auto& [key, rec] : model) expected.push_back(rec);
    EXPECT_EQ(olderRecords(file), expected);
    ASSERT_EQ(open("older", POVFS_OPEN_INPUT, h), 0);
    EXPECT_EQ(indexFindings(h), "");
    int request = POVFS_ISAM_READ_FIRST;
    for (const std::string& rec : expected) {
        const testing::Result r = read(h, request, 0, {}, longest);
        request = POVFS_ISAM_READ_NEXT;
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.record, rec);
    }
    EXPECT_EQ(read(h, POVFS_ISAM_READ_NEXT, 0, {}, longest).status, POVFS_END_OF_FILE);
}

OlderLayout layoutOf(std::uint32_t minLength, std::uint32_t maxLength, std::vector<Key> keys,
                     std::uint32_t fillBytes = 0, std::uint32_t freePages = 0) {
    OlderLayout l;
    l.minLength = minLength;
    l.maxLength = maxLength;
    l.keys = std::move(keys);
    l.fillBytes = fillBytes;
    l.freeRecordPages = freePages;
    return l;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OlderFileSupportTest,
    ::testing::Values(
        // The 100-byte key asks for 8192-byte index pages, which the record pages take on.
        WriterCase{"Empty", layoutOf(8, 200, kManyKeys), 0, 0, 0, 8192},
        WriterCase{"OneRecord", layoutOf(8, 200, kManyKeys), 1, 150, 150, 8192},
        WriterCase{"ManyRecordsManyPages", layoutOf(115, 300, kManyKeys), 700, 115, 300, 8192},
        WriterCase{"FullPages", layoutOf(115, 300, kManyKeys, 8160), 300, 115, 300, 8192},
        WriterCase{"FreeRecordPages", layoutOf(115, 300, kManyKeys, 0, 5), 120, 115, 300, 8192},
        WriterCase{"EmptyWithFreePages", layoutOf(115, 300, kManyKeys, 0, 3), 0, 0, 0, 8192},
        // Each record page class at its longest record length; a record fills at most a
        // page less its two headers.
        WriterCase{"SmallestRecordPages", layoutOf(12, 4064, {{1, 8}, {12, 4, false, 1}}), 40, 115,
                   4056, 4096},
        WriterCase{"MiddleRecordPages", layoutOf(12, 16352, {{1, 8}, {9, 3, true}}), 30, 4065,
                   16344, 16384},
        WriterCase{"LargestRecordPages", layoutOf(12, 65536, {{1, 8}, {9, 3, true}}), 12, 16353,
                   65528, 65568}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return info.param.name; });

// The writer refuses what no older-version file can hold, instead of writing a bad file.
TEST_F(IsamTest, OlderWriterRefusesWhatTheFormatCannotHold) {
    const OlderLayout layout = layoutOf(64, 200, {{1, 8}, {9, 3}});
    struct Refusal {
        const char* name;
        OlderLayout layout;
        std::vector<std::string> records;
    };
    OlderLayout primaryDuplicates = layout;
    primaryDuplicates.keys[0].duplicates = true;
    OlderLayout tooLong = layoutOf(64, 65537, {{1, 8}});
    OlderLayout overfull = layout;
    overfull.fillBytes = 4096 - 31;
    const std::string a = record(1, 0).substr(0, 64), b = record(8, 0).substr(0, 64);
    const std::vector<Refusal> refusals = {
        {"two records with one primary key", layout, {a, b, a}},
        {"equal values of a key without duplicates", layout, {a, b}},  // 1 and 8: group G01
        {"record below the shortest length", layout, {a.substr(0, 63)}},
        {"record above the longest length", layout, {a + std::string(137, 'x')}},
        {"duplicates on the primary key", primaryDuplicates, {a}},
        {"records longer than any record page", tooLong, {a}},
        {"fill beyond the page", overfull, {a}},
        {"record longer than a page holds",
         layoutOf(64, 4064, {{1, 8}}),
         {a + std::string(4064 - 64, 'x')}},
    };
    for (const Refusal& r : refusals)
        EXPECT_NE(writeOlderFile(path("refused"), r.layout, r.records), "") << r.name;
    EXPECT_EQ(writeOlderFile(path("accepted"), layout, {a}), "");
}

// A file of 60 records of 64 bytes, 8 to a record page, with two free record pages, and the
// addresses of its record pages in chain order.
class OlderFileDamageTest : public IsamTest {
  public:  // the damages of the table below plant themselves through these
    void SetUp() override {
        IsamTest::SetUp();
        OlderLayout layout = layoutOf(64, 64, {{1, 8}, {9, 3, true}}, 8 * 72, 2);
        std::vector<std::string> records;
        for (int i = 0; i < 60; ++i) records.push_back(record(i, 0).substr(0, 64));
        ASSERT_EQ(writeOlderFile(path("base"), layout, records), "");
        std::ifstream in(path("base"), std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        for (std::uint32_t a = u32(24); a != 0xFFFFFFFFu && pages_.size() < 100; a = u32(a + 24))
            pages_.push_back(a);
        ASSERT_EQ(pages_.size(), 8u);
        for (std::uint32_t a = u32(20); a != 0 && freePages_.size() < 100; a = u32(a + 24))
            freePages_.push_back(a);
        ASSERT_EQ(freePages_.size(), 2u);
    }
    std::uint32_t u32(std::size_t offset) const { return loadU32(bytes_.data() + offset); }
    void put(std::size_t offset, std::uint32_t v) { storeU32(bytes_.data() + offset, v); }

    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint32_t> pages_, freePages_;
};

struct Damage {
    const char* name;
    // Plants the damage; returns the address of the page that carries it.
    std::function<std::uint32_t(OlderFileDamageTest&)> plant;
};

// Names `address` as a whole number, not as the beginning of a longer one.
bool names(const std::string& findings, std::uint32_t address) {
    const std::string text = older_check::hex(address);
    for (std::size_t at = findings.find(text); at != std::string::npos;
         at = findings.find(text, at + 1)) {
        const std::size_t after = at + text.size();
        if (after == findings.size() || !std::isxdigit(static_cast<unsigned char>(findings[after])))
            return true;
    }
    return false;
}

TEST_F(OlderFileDamageTest, EveryPlantedDamageIsFoundOnItsPage) {
    const HeaderLayout header = headerLayout(2);
    const std::vector<Damage> damages = {
        {"broken next link",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[2] + 24, t.pages_[4]);
             return t.pages_[2];
         }},
        {"broken previous link",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[3] + 28, t.pages_[1]);
             return t.pages_[3];
         }},
        {"first page with a previous one",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[0] + 28, t.pages_[5]);
             return t.pages_[0];
         }},
        {"record count one too many",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[1] + 4, t.u32(t.pages_[1] + 4) + 1);
             return t.pages_[1];
         }},
        {"record count one too few",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[7] + 4, t.u32(t.pages_[7] + 4) - 1);
             return t.pages_[7];
         }},
        {"free bytes",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[1] + 16, t.u32(t.pages_[1] + 16) - 8);
             return t.pages_[1];
         }},
        {"end of used space",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[6] + 20, t.u32(t.pages_[6] + 20) + 72);
             return t.pages_[6];
         }},
        {"last record address",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[4] + 12, t.u32(t.pages_[4] + 12) - 72);
             return t.pages_[4];
         }},
        {"record header naming another page",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[2] + 32 + 72 + 4, t.pages_[1]);
             return t.pages_[2];
         }},
        {"record longer than its page holds",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[5] + 32 + 7 * 72, 5000);
             return t.pages_[5];
         }},
        {"records out of order in a page",
         [](OlderFileDamageTest& t) {
             std::uint8_t* a = t.bytes_.data() + t.pages_[2] + 40;
             std::swap_ranges(a, a + 64, a + 72);
             return t.pages_[2];
         }},
        {"records out of order across pages",
         [](OlderFileDamageTest& t) {
             std::uint8_t* last = t.bytes_.data() + t.pages_[2] + 40 + 7 * 72;
             std::uint8_t* first = t.bytes_.data() + t.pages_[3] + 40;
             std::swap_ranges(last, last + 64, first);
             return t.pages_[3];
         }},
        {"index 0 entry pointing at the wrong address",
         [&header](OlderFileDamageTest& t) {
             const std::uint32_t root = t.u32(header.indexHeadersOffset + 12);
             t.put(root + kIndexPageEntriesOffset + 4 * 9, t.u32(root + kIndexPageEntriesOffset));
             return root;
         }},
        {"loop in the chain",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[7] + 24, t.pages_[1]);
             return t.pages_[7];
         }},
        {"chain leading out of the file",
         [](OlderFileDamageTest& t) {
             t.put(t.pages_[3] + 24, std::uint32_t(t.bytes_.size()) - 100);
             return t.pages_[3];
         }},
        {"free page inside the chain",
         [](OlderFileDamageTest& t) {
             t.put(t.freePages_[1] + 24, t.pages_[3]);
             return t.pages_[3];
         }},
        {"loop in the free list",
         [](OlderFileDamageTest& t) {
             t.put(t.freePages_[1] + 24, t.freePages_[0]);
             return t.freePages_[1];
         }},
        {"free page of the wrong kind",
         [](OlderFileDamageTest& t) {
             t.bytes_[t.freePages_[0]] = 4;
             return t.freePages_[0];
         }},
        {"record count of the file",
         [](OlderFileDamageTest& t) {
             t.put(16, 59);
             return 0u;
         }},
        {"record page size off the rule",
         [](OlderFileDamageTest& t) {
             t.put(124, 8192);
             return 0u;
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const std::vector<std::uint8_t> sound = bytes_;
        const std::uint32_t page = d.plant(*this);
        {
            std::ofstream out(path("damaged"), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
        }
        bytes_ = sound;
        const std::string findings = checkOlderFile(path("damaged"));
        EXPECT_TRUE(names(findings, page)) << older_check::hex(page) << "\n" << findings;
        EXPECT_TRUE(olderRecords(path("damaged")).empty());
    }
}

// Cut anywhere, the file is reported damaged without a read beyond its end.
TEST_F(OlderFileDamageTest, TruncatedFilesAreFindingsNotCrashes) {
    for (std::size_t size : {std::size_t(0), std::size_t(100), std::size_t(2047),
                             std::size_t(pages_[3]) + 100, bytes_.size() - 1}) {
        std::ofstream out(path("cut"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(size));
        out.close();
        EXPECT_NE(checkOlderFile(path("cut")), "") << size;
    }
}

}  // namespace
}  // namespace qel::filesys::indexed::testing
