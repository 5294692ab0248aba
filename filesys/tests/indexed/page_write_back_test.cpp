#include "indexed/page_write_back.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "indexed/data_file.h"
#include "indexed/isam_file_block.h"
#include "indexed/isam_test_support.h"
#include "platform/fault_injection.h"

namespace qel::filesys::indexed {
namespace {

constexpr std::size_t kPage = 64;

std::vector<std::uint8_t> pageOf(char fill) {
    return std::vector<std::uint8_t>(kPage, std::uint8_t(fill));
}

class PageWriteBackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("page_write_back_" + std::to_string(::getpid()) + ".dat"))
                    .string();
        ASSERT_EQ(platform::File::create(path_.c_str(), file_.file), 0);
        const std::vector<std::uint8_t> zeros(kPage * 8, 0);
        ASSERT_EQ(file_.write(0, zeros), 0);
    }
    void TearDown() override {
        file_.close();
        std::filesystem::remove(path_);
    }
    // The page at `address` as the file holds it.
    std::vector<std::uint8_t> onDisk(std::uint32_t address) {
        std::vector<std::uint8_t> out(kPage);
        std::size_t got = 0;
        EXPECT_EQ(file_.file.readAt(address, std::as_writable_bytes(std::span(out)), got), 0);
        return out;
    }

    std::string path_;
    DataFile file_;
};

TEST_F(PageWriteBackTest, HoldsPagesUntilTheBudgetAndWritesTheOldestFirst) {
    PageWriteBack held(2 * kPage);
    ASSERT_EQ(held.hold(kPage * 1, pageOf('a'), file_), 0);
    ASSERT_EQ(held.hold(kPage * 2, pageOf('b'), file_), 0);
    EXPECT_EQ(onDisk(kPage * 1), pageOf(0));  // nothing written yet
    // Holding page 1 again makes page 2 the oldest.
    ASSERT_EQ(held.hold(kPage * 1, pageOf('A'), file_), 0);
    ASSERT_EQ(held.hold(kPage * 3, pageOf('c'), file_), 0);
    EXPECT_EQ(onDisk(kPage * 2), pageOf('b'));
    EXPECT_EQ(onDisk(kPage * 1), pageOf(0));
    EXPECT_EQ(held.heldPages(), 2u);

    std::vector<std::uint8_t> out(kPage);
    ASSERT_TRUE(held.read(kPage * 1, out));
    EXPECT_EQ(out, pageOf('A'));  // the latest copy
    EXPECT_FALSE(held.read(kPage * 2, out));

    // A freed page's copy never reaches the file; the rest does at writeAll.
    held.drop(kPage * 3);
    ASSERT_EQ(held.writeAll(file_), 0);
    EXPECT_EQ(held.heldPages(), 0u);
    EXPECT_EQ(onDisk(kPage * 1), pageOf('A'));
    EXPECT_EQ(onDisk(kPage * 3), pageOf(0));
}

// A write that fails keeps what was not written: nothing held is lost to a full disk.
TEST_F(PageWriteBackTest, FailedWritesKeepThePagesHeld) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        namespace fi = platform::fault_injection;
        PageWriteBack held(8 * kPage);
        for (std::uint32_t i = 1; i <= 3; ++i)
            if (held.hold(kPage * i, pageOf(char('0' + i)), file_) != 0) ::_exit(2);
        // writeAll goes in address order: its second write fails.
        fi::arm({fi::Action::kFail, 2, ENOSPC});
        if (held.writeAll(file_) == 0) ::_exit(3);
        fi::disarm();
        if (held.heldPages() != 2) ::_exit(4);
        if (onDisk(kPage * 1) != pageOf('1')) ::_exit(5);
        if (onDisk(kPage * 2) != pageOf(0)) ::_exit(6);
        if (held.writeAll(file_) != 0 || held.heldPages() != 0) ::_exit(7);
        if (onDisk(kPage * 2) != pageOf('2') || onDisk(kPage * 3) != pageOf('3')) ::_exit(8);

        // With the budget reached, a failed write of the oldest page refuses the new page
        // and keeps the oldest.
        PageWriteBack small(kPage);
        if (small.hold(kPage * 4, pageOf('x'), file_) != 0) ::_exit(9);
        fi::arm({fi::Action::kFail, 1, ENOSPC});
        if (small.hold(kPage * 5, pageOf('y'), file_) == 0) ::_exit(10);
        fi::disarm();
        std::vector<std::uint8_t> out(kPage);
        if (!small.read(kPage * 4, out) || out != pageOf('x') || small.read(kPage * 5, out))
            ::_exit(11);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

class HeldPagesInAFileTest : public testing::IsamTest {
  protected:
    static std::string checkIndexes(void* handle) { return testing::indexFindings(handle); }
};

// An index far larger than the page caches, grown and then mostly deleted in one open:
// pages are evicted and held, then merged away onto the free page list. A held copy of a
// freed page written at the close would overwrite its free links; the reopened file's free
// list and indexes must be sound, and its freed pages good for new entries.
TEST_F(HeldPagesInAFileTest, FreedPagesKeepTheirLinksAcrossTheClose) {
    ASSERT_EQ(create("held", 40, 40, {{1, 8}, {9, 8, true}}), POVFS_OK);
    std::mt19937 rng(5);
    std::vector<int> ids(12000);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = int(i);
    std::shuffle(ids.begin(), ids.end(), rng);
    auto recordFor = [](int id, int version) {
        char r[41];
        std::snprintf(r, sizeof r, "%08d%08d%024d", id * 7919 % 100000, id % 97, version);
        return std::string(r, 40);
    };
    std::map<std::string, std::string> model;

    void* h = nullptr;
    ASSERT_EQ(open("held", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    for (int id : ids) {
        const std::string r = recordFor(id, 0);
        const int st = write(h, r);
        ASSERT_TRUE(st == POVFS_OK || st == POVFS_DUPLICATE_ALTERNATE) << st;
        model[r.substr(0, 8)] = r;
    }
    EXPECT_GT(static_cast<IsamFileBlock*>(h)->heldPages.heldPages(), 0u);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (std::size_t i = 0; i < ids.size() * 9 / 10; ++i) {
        const std::string key = recordFor(ids[i], 0).substr(0, 8);
        ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, key).status, POVFS_OK);
        ASSERT_EQ(erase(h), POVFS_OK);
        model.erase(key);
    }
    ASSERT_EQ(close(h), POVFS_OK);

    ASSERT_EQ(open("held", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
    ASSERT_NE(static_cast<IsamFileBlock*>(h)->fixed().firstFreePage, 0u);
    EXPECT_EQ(checkIndexes(h), "");
    // New entries take the freed pages.
    for (std::size_t i = 0; i < ids.size() / 2; ++i) {
        const std::string r = recordFor(ids[i], 1);
        const int st = write(h, r);
        ASSERT_TRUE(st == POVFS_OK || st == POVFS_DUPLICATE_ALTERNATE) << st;
        model[r.substr(0, 8)] = r;
    }
    EXPECT_EQ(checkIndexes(h), "");
    ASSERT_EQ(close(h), POVFS_OK);

    ASSERT_EQ(open("held", POVFS_OPEN_INPUT, h), POVFS_OK);
    EXPECT_EQ(checkIndexes(h), "");
    int request = POVFS_ISAM_READ_FIRST;
    for (const auto& [key, record] : model) {
        const testing::Result r = read(h, request, 0, {}, 40);
        request = POVFS_ISAM_READ_NEXT;
        ASSERT_EQ(r.status, POVFS_OK);
        ASSERT_EQ(r.record, record);
    }
    EXPECT_NE(read(h, POVFS_ISAM_READ_NEXT, 0, {}, 40).status, POVFS_OK);
}

// POVFS_WRITE_BACK_MB sets the budget at open: 0 writes every evicted page at once.
TEST_F(HeldPagesInAFileTest, TheBudgetComesFromTheEnvironmentAtOpen) {
    ASSERT_EQ(create("env", 40, 40, {{1, 8}}), POVFS_OK);
    auto heldAfterWrites = [&](const char* setting) -> std::size_t {
        if (setting)
            ::setenv("POVFS_WRITE_BACK_MB", setting, 1);
        else
            ::unsetenv("POVFS_WRITE_BACK_MB");
        void* h = nullptr;
        EXPECT_EQ(open("env", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
        ::unsetenv("POVFS_WRITE_BACK_MB");
        static int next = 0;
        for (int i = 0; i < 6000; ++i) {
            char r[41];
            std::snprintf(r, sizeof r, "%08d%032d", (next++ * 7919) % 10000000, i);
            EXPECT_EQ(write(h, std::string(r, 40)), POVFS_OK);
        }
        const std::size_t held = static_cast<IsamFileBlock*>(h)->heldPages.heldPages();
        EXPECT_EQ(close(h), POVFS_OK);
        return held;
    };
    EXPECT_EQ(heldAfterWrites("0"), 0u);
    EXPECT_GT(heldAfterWrites(nullptr), 0u);
    EXPECT_GT(heldAfterWrites("junk"), 0u);  // not a number: the default
}

}  // namespace
}  // namespace qel::filesys::indexed
