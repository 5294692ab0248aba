/*
 * Checks how a file name is searched for across an ordered list of directories. An exact spelling
 * in any directory beats a case-insensitive match, and otherwise the first directory in the list
 * wins. The list of directories comes from the program's own directory, then the current
 * directory, then each PATH entry.
 */
#include "platform/file_search.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class FileSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qelsearch.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Each test gets three empty directories a, b and c, searched in that order.
        for (const char* d : {"a", "b", "c"}) fs::create_directory(root / d);
    }
    void TearDown() override { fs::remove_all(root); }
    void touch(const fs::path& relative) { std::ofstream(root / relative) << "x"; }
    std::vector<std::string> dirs() const {
        return {(root / "a").string(), (root / "b").string(), (root / "c").string()};
    }
    fs::path root;
};

TEST_F(FileSearchTest, ExactNameInAnyDirectoryBeatsACaseVariantInAnEarlierOne) {
    touch("a/Msg.TAB");
    touch("c/msg.tab");
    EXPECT_EQ(qel::platform::searchFile("msg.tab", dirs()), (root / "c/msg.tab").string());
    // Neither file is spelled exactly "MSG.TAB", so the search falls back to case-insensitive
    // matching, where the earlier directory a wins.
    EXPECT_EQ(qel::platform::searchFile("MSG.TAB", dirs()), (root / "a/Msg.TAB").string());
}

TEST_F(FileSearchTest, FirstDirectoryInOrderWins) {
    touch("b/x.dat");
    touch("c/x.dat");
    touch("b/Y.DAT");
    touch("c/y.Dat");
    EXPECT_EQ(qel::platform::searchFile("x.dat", dirs()), (root / "b/x.dat").string());
    // As with "MSG.TAB", there is no exact spelling, so the case variant in b, the earlier
    // directory, wins over the one in c.
    EXPECT_EQ(qel::platform::searchFile("y.dat", dirs()), (root / "b/Y.DAT").string());
    EXPECT_EQ(qel::platform::searchFile("z.dat", dirs()), std::nullopt);
}

TEST_F(FileSearchTest, NamesWithADirectoryPartAreTakenRelativeToEachDirectory) {
    fs::create_directory(root / "c/sub");
    touch("c/sub/t.ctb");
    // The directory part also matches without regard to case, so "sub/T.CTB" finds c/sub/t.ctb.
    EXPECT_EQ(qel::platform::searchFile("sub/T.CTB", dirs()), (root / "c/sub/t.ctb").string());
}

TEST(FileSearchDirectories, ProgramDirectoryThenCurrentThenPath) {
    const char* old = ::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", "/p1::/p2", 1);
    const auto dirs = qel::platform::fileSearchDirectories();
    ::setenv("PATH", saved.c_str(), 1);
    const std::vector<std::string> expected = {
        fs::read_symlink("/proc/self/exe").parent_path().string(), ".", "/p1", ".", "/p2"};
    EXPECT_EQ(dirs, expected);
}

}  // namespace
