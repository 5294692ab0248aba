/*
 * Checks ReadOnlyMapping on a temporary file: mapping it while empty succeeds with no bytes,
 * mapping again after writing 10000 bytes shows them, a move leaves the source empty, and a failed
 * map on an invalid descriptor clears the mapping.
 */
#include "platform/file_mapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qel::platform {
namespace {

TEST(ReadOnlyMapping, ShowsTheFileAndIsEmptyForAnEmptyFile) {
    std::string templ = (std::filesystem::temp_directory_path() / "mapping-XXXXXX").string();
    const int fd = ::mkstemp(templ.data());
    ASSERT_GE(fd, 0);
    ReadOnlyMapping view;
    EXPECT_EQ(view.map(fd), 0);
    EXPECT_TRUE(view.bytes().empty());
    const std::string text(10000, 'x');
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
    // Overwrites the last three of the 10000 bytes so that the end of the mapping can be checked.
    ASSERT_EQ(::pwrite(fd, "end", 3, 9997), 3);
    EXPECT_EQ(view.map(fd), 0);
    ASSERT_EQ(view.bytes().size(), 10000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.bytes().data()) + 9997, 3), "end");
    ReadOnlyMapping moved = std::move(view);
    EXPECT_TRUE(view.bytes().empty());
    EXPECT_EQ(moved.bytes().size(), 10000u);
    EXPECT_NE(moved.map(-1), 0);
    EXPECT_TRUE(moved.bytes().empty());
    ::close(fd);
    ::unlink(templ.c_str());
}

}  // namespace
}  // namespace qel::platform
