// Record pages of older-version files, page by page: where the first record lands, when an
// insertion opens a page or splits one, what an emptied or half-empty page becomes, records
// larger than half a page, rewrites that outgrow their page, and what open and the record
// requests refuse. Files are laid out by the test writer and read back through the format.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "indexed/older_file_checker.h"
#include "indexed/older_file_writer.h"
#include "indexed/older_format.h"
#include "indexed/older_version_mark.h"

namespace qel::filesys::indexed::testing {
namespace {

using older::RecordPageHeader;

// A record of `length` bytes whose primary key (bytes 1..8) is K and the number n.
std::string recordOf(int n, std::size_t length, char fill = 'r') {
    char key[9];
    std::snprintf(key, sizeof key, "K%07d", n);
    std::string r(key, 8);
    r.resize(length, fill);
    return r;
}

// One record page as the file holds it.
struct PageSeen {
    std::uint32_t address = 0;
    RecordPageHeader header{};
    std::vector<std::string> keys;  // primary keys of its records, in page order
};

class RecordPagesTest : public IsamTest {
  protected:
    std::vector<std::uint8_t> bytesOf(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    older::OlderHeaderFixed headerOf(const std::string& name) {
        const std::vector<std::uint8_t> file = bytesOf(name);
        older::OlderHeaderFixed h{};
        std::memcpy(&h, file.data(), sizeof h);
        return h;
    }
    // The record page chain from the header's first page, in order.
    std::vector<PageSeen> chain(const std::string& name) {
        const std::vector<std::uint8_t> file = bytesOf(name);
        older::OlderHeaderFixed h{};
        std::memcpy(&h, file.data(), sizeof h);
        std::vector<PageSeen> pages;
        for (std::uint32_t at = h.firstRecordPage; at != 0 && at != older::kNoPage &&
                                                   at + sizeof(RecordPageHeader) <= file.size() &&
                                                   pages.size() < 1000;) {
            PageSeen p;
            p.address = at;
            std::memcpy(&p.header, file.data() + at, sizeof p.header);
            for (std::uint32_t r = at + older::kPageHeaderSize;
                 r + older::kRecordOverhead <= p.header.usedEnd && r < file.size();) {
                const std::uint32_t length = loadU32(file.data() + r);
                p.keys.emplace_back(reinterpret_cast<const char*>(file.data()) + r + 8, 8);
                r += older::kRecordOverhead + length;
            }
            pages.push_back(p);
            at = p.header.next;
        }
        return pages;
    }
    // An older-version file with records of `length` bytes numbered from 1, `perPage` to a
    // page, and key 0 only.
    void layOut(const std::string& name, int records, std::size_t length, int perPage,
                std::uint32_t maxLength = 4064) {
        OlderLayout layout;
        layout.minLength = 8;
        layout.maxLength = maxLength;
        layout.keys = {{1, 8}};
        layout.fillBytes = std::uint32_t(perPage * (length + older::kRecordOverhead));
        std::vector<std::string> all;
        for (int i = 1; i <= records; ++i) all.push_back(recordOf(i * 10, length));
        ASSERT_EQ(writeOlderFile(path(name), layout, all), "");
    }
    static std::vector<std::string> keys(std::initializer_list<int> numbers) {
        std::vector<std::string> out;
        for (int n : numbers) out.push_back(recordOf(n, 8));
        return out;
    }
    void deleteKey(void*& h, int n) {
        ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, recordOf(n, 8), 4096).status, 0);
        ASSERT_EQ(erase(h), 0);
    }
};

TEST_F(RecordPagesTest, FirstRecordOfAnEmptyFileLandsAtItsPagePlus40) {
    layOut("f", 0, 100, 1);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    ASSERT_EQ(write(h, recordOf(5, 100)), 0);
    ASSERT_EQ(close(h), 0);
    const auto pages = chain("f");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(headerOf("f").firstRecordPage, pages[0].address);
    EXPECT_EQ(pages[0].header.firstRecord, pages[0].address + 40);
    EXPECT_EQ(pages[0].header.lastRecord, pages[0].address + 40);
    EXPECT_EQ(pages[0].header.recordCount, 1u);
    EXPECT_EQ(pages[0].header.freeBytes, 4096u - 40 - 100);
    EXPECT_EQ(pages[0].header.next, older::kNoPage);
    EXPECT_EQ(pages[0].header.previous, older::kNoPage);
    EXPECT_EQ(checkOlderFile(path("f")), "");
}

TEST_F(RecordPagesTest, InsertingAfterTheLastRecordOfAFullPageOpensANewPage) {
    layOut("f", 4, 1000, 4);  // 4 x 1008 bytes: 32 free
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    ASSERT_EQ(write(h, recordOf(45, 1000)), 0);
    ASSERT_EQ(close(h), 0);
    const auto pages = chain("f");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].keys, keys({10, 20, 30, 40}));
    EXPECT_EQ(pages[1].keys, keys({45}));
    EXPECT_EQ(pages[1].header.previous, pages[0].address);
    EXPECT_EQ(checkOlderFile(path("f")), "");
}

TEST_F(RecordPagesTest, InsertingIntoTheMiddleOfAFullPageOfNineSplitsItFourAndFive) {
    layOut("f", 9, 443, 9);  // 9 x 451 bytes: 5 free
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    ASSERT_EQ(write(h, recordOf(65, 443)), 0);
    ASSERT_EQ(close(h), 0);
    const auto pages = chain("f");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].keys, keys({10, 20, 30, 40}));
    EXPECT_EQ(pages[1].keys, keys({50, 60, 65, 70, 80, 90}));
    EXPECT_EQ(checkOlderFile(path("f")), "");
    // Every record is still found by its key after the move.
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), 0);
    for (int n : {10, 40, 50, 65, 90})
        EXPECT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, recordOf(n, 8), 4096).record,
                  recordOf(n, 443));
}

TEST_F(RecordPagesTest, DeletingTheOnlyRecordOfTheFirstPageMakesTheNextOneFirst) {
    layOut("f", 3, 100, 1);
    const std::uint32_t second = chain("f")[1].address;
    const std::uint32_t first = chain("f")[0].address;
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    deleteKey(h, 10);
    ASSERT_EQ(close(h), 0);
    const auto header = headerOf("f");
    EXPECT_EQ(header.firstRecordPage, second);
    EXPECT_EQ(header.firstFreeRecordPage, first);
    EXPECT_EQ(chain("f")[0].header.previous, older::kNoPage);
    EXPECT_EQ(checkOlderFile(path("f")), "");
    // The freed page is taken again for the next page made.
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    ASSERT_EQ(write(h, recordOf(99, 4000)), 0);
    ASSERT_EQ(close(h), 0);
    EXPECT_EQ(chain("f").back().address, first);
    EXPECT_EQ(checkOlderFile(path("f")), "");
}

TEST_F(RecordPagesTest, APageLeftLessThanHalfUsedMergesIntoAHalfEmptyPrevious) {
    layOut("f", 4, 1000, 2);  // two pages of two records, each exactly half used
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    ASSERT_EQ(write(h, recordOf(45, 1000)), 0);  // the second page now holds three
    deleteKey(h, 40);                            // and is left less than half used
    ASSERT_EQ(close(h), 0);
    const auto pages = chain("f");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].keys, keys({10, 20, 30, 45}));
    EXPECT_EQ(checkOlderFile(path("f")), "");
}

// Records longer than half a page: a split by count cannot make room, so records get pages
// of their own; no page ever holds more than P bytes and the order holds.
TEST_F(RecordPagesTest, RecordsLargerThanHalfAPageGetPagesOfTheirOwn) {
    layOut("f", 3, 2500, 1);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    for (int n : {5, 15, 25, 35}) ASSERT_EQ(write(h, recordOf(n, 2500)), 0);
    ASSERT_EQ(close(h), 0);
    const auto pages = chain("f");
    ASSERT_EQ(pages.size(), 7u);
    std::vector<std::string> seen;
    for (const PageSeen& p : pages) {
        EXPECT_EQ(p.keys.size(), 1u);
        seen.insert(seen.end(), p.keys.begin(), p.keys.end());
    }
    EXPECT_EQ(seen, keys({5, 10, 15, 20, 25, 30, 35}));
    EXPECT_EQ(checkOlderFile(path("f")), "");
}

TEST_F(RecordPagesTest, ARewriteThatOutgrowsItsPageMovesTheRecordOut) {
    layOut("f", 4, 1000, 4);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, recordOf(20, 8), 4096).status, 0);
    ASSERT_EQ(rewrite(h, recordOf(20, 3000, 'x')), 0);
    // The reader goes on after the rewritten record.
    EXPECT_EQ(read(h, POVFS_ISAM_READ_NEXT, 0, {}, 4096).record, recordOf(30, 1000));
    ASSERT_EQ(close(h), 0);
    EXPECT_EQ(checkOlderFile(path("f")), "");
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), 0);
    EXPECT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, recordOf(20, 8), 4096).record,
              recordOf(20, 3000, 'x'));
    for (int n : {10, 30, 40})
        EXPECT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, recordOf(n, 8), 4096).record,
                  recordOf(n, 1000));
}

TEST_F(RecordPagesTest, OpenAndTheRequestsRefuseWhatRecordPagesCannotHold) {
    // A record page holds records up to P - 40 bytes: longer ones are refused with 24.
    layOut("f", 1, 100, 1);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    EXPECT_EQ(write(h, recordOf(20, 4057)), POVFS_OLD_RECORD_TOO_LONG);
    ASSERT_EQ(write(h, recordOf(30, 4056)), 0);
    ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, recordOf(10, 8), 4096).status, 0);
    EXPECT_EQ(rewrite(h, recordOf(10, 4060)), POVFS_OLD_RECORD_TOO_LONG);
    ASSERT_EQ(close(h), 0);
    EXPECT_EQ(checkOlderFile(path("f")), "");

    // A file that holds records under another record page size than its class gives 23.
    OlderLayout layout;
    layout.minLength = 8;
    layout.maxLength = 4064;
    layout.keys = {{1, 8}};
    layout.storedPageSize = 8192;
    ASSERT_EQ(writeOlderFile(path("g"), layout, {recordOf(1, 50)}), "");
    EXPECT_EQ(open("g", POVFS_OPEN_INPUT, h), POVFS_PAGE_SIZE_MISMATCH);
    // Without records the size is simply set.
    ASSERT_EQ(writeOlderFile(path("e"), layout, {}), "");
    ASSERT_EQ(open("e", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    ASSERT_EQ(close(h), 0);
    EXPECT_EQ(headerOf("e").recordPageSize, 4096u);

    // Records above 65536 bytes cannot be held by any record page: 24 from open.
    ASSERT_EQ(create("long", 8, 70000, {{1, 8}}), 0);
    ASSERT_TRUE(markOlderVersion(path("long")));
    EXPECT_EQ(open("long", POVFS_OPEN_INPUT, h), POVFS_OLD_RECORD_TOO_LONG);
}

}  // namespace
}  // namespace qel::filesys::indexed::testing
