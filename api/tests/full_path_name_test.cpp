/*
 * Tests CMGetFullPathName, which looks a file up by name. On success it writes the full path into
 * the caller's buffer and returns 1; otherwise it returns 0 and leaves the buffer as it was. The
 * search tries the current directory, then each PATH directory. An exact name found anywhere beats
 * a case-insensitive match, and a result must fit in 255 characters. fullPathOf presets the buffer
 * to "untouched" so a missing write can be seen.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qel40api.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using qel::test::ScopedEnv;
using qel::test::ScratchDir;

// 256 bytes: the longest path that can be returned is 255 characters plus the NUL.
std::string fullPathOf(const char* name, int32_t* found) {
    char buffer[256] = "untouched";
    *found = CMGetFullPathName(name, buffer);
    return buffer;
}

TEST(CMGetFullPathName, FindsInTheCurrentDirectoryThenAlongPath) {
    ScratchDir dir;
    fs::create_directories("onpath");
    qel::test::writeFile("here.dat", "x");
    qel::test::writeFile("onpath/there.dat", "x");
    ScopedEnv path("PATH", (dir.path() / "onpath").string());
    int32_t found = 0;
    EXPECT_EQ(fullPathOf("here.dat", &found), (dir.path() / "here.dat").string());
    EXPECT_EQ(found, 1);
    EXPECT_EQ(fullPathOf("there.dat", &found), (dir.path() / "onpath/there.dat").string());
    EXPECT_EQ(found, 1);
}

// "exact.ctb" finds onpath/exact.ctb although EXACT.CTB sits in the current directory, so exact
// names everywhere are tried first. "table.ctb" has no exact match anywhere, so the
// case-insensitive match in the current directory wins.
TEST(CMGetFullPathName, CaseInsensitiveMatchOnlyWhenNoExactName) {
    ScratchDir dir;
    fs::create_directories("onpath");
    qel::test::writeFile("Table.CTB", "x");
    qel::test::writeFile("onpath/TABLE.ctb", "x");
    qel::test::writeFile("onpath/exact.ctb", "x");
    qel::test::writeFile("EXACT.CTB", "x");
    ScopedEnv path("PATH", (dir.path() / "onpath").string());
    int32_t found = 0;
    EXPECT_EQ(fullPathOf("table.ctb", &found), (dir.path() / "Table.CTB").string());
    EXPECT_EQ(fullPathOf("TABLE.ctb", &found), (dir.path() / "onpath/TABLE.ctb").string());
    EXPECT_EQ(fullPathOf("exact.ctb", &found), (dir.path() / "onpath/exact.ctb").string());
}

// A missing name, a directory and an empty name all return 0 and leave the buffer alone.
TEST(CMGetFullPathName, NotFoundLeavesTheBuffer) {
    ScratchDir dir;
    fs::create_directories("adir");
    ScopedEnv path("PATH", dir.path().string());
    int32_t found = 1;
    EXPECT_EQ(fullPathOf("missing.dat", &found), "untouched");
    EXPECT_EQ(found, 0);
    EXPECT_EQ(fullPathOf("adir", &found), "untouched");  // directories are not files
    EXPECT_EQ(found, 0);
    EXPECT_EQ(fullPathOf("", &found), "untouched");
    EXPECT_EQ(found, 0);
}

// The lengths are chosen so the full path of fits is exactly 255 characters. For example, a
// 20-character directory gives base 21 and a deep of 228 characters. The file name is then 255 -
// 21 - 228 - 1 = 5 characters, and 21 + 228 + 1 + 5 = 255. One more character is not found even
// though the file exists.
TEST(CMGetFullPathName, PathThatDoesNotFitIsNotFound) {
    ScratchDir dir;
    // a directory whose full path leaves room for exactly `room` more characters
    const std::size_t base = dir.path().string().size() + 1;
    const std::string deep = std::string(255 - base - 6, 'd');  // "<dir>/<deep>/"
    fs::create_directories(deep);
    const std::string fits = deep + "/" + std::string(255 - base - deep.size() - 1, 'f');
    const std::string tooLong = fits + "g";
    qel::test::writeFile(fits, "x");
    qel::test::writeFile(tooLong, "x");
    int32_t found = 0;
    const std::string got = fullPathOf(fits.c_str(), &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(got.size(), 255u);
    EXPECT_EQ(fullPathOf(tooLong.c_str(), &found), "untouched");
    EXPECT_EQ(found, 0);
}

// An absolute name is not searched for. A differently-cased absolute name still resolves, and the
// result carries the file's real name.
TEST(CMGetFullPathName, AbsoluteNameIsUsedAsItIs) {
    ScratchDir dir;
    qel::test::writeFile("abs.dat", "x");
    const std::string absolute = (dir.path() / "abs.dat").string();
    int32_t found = 0;
    EXPECT_EQ(fullPathOf(absolute.c_str(), &found), absolute);
    EXPECT_EQ(found, 1);
    const std::string otherCase = (dir.path() / "ABS.DAT").string();
    EXPECT_EQ(fullPathOf(otherCase.c_str(), &found), absolute);
}

}  // namespace
