/*
 * Checks that file attributes give the full size and a recent write time for an existing file and
 * nothing for a missing one, and that local time conversion refuses an instant it cannot break
 * down.
 */
#include "platform/file_attributes.h"
#include "platform/process_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace {

namespace fs = std::filesystem;

TEST(FileAttributes, SizeBeyondFourGigabytesIsWhole) {
    std::string pattern = (fs::temp_directory_path() / "qelattr.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path file = fs::path(pattern) / "big";
    std::ofstream(file) << "x";
    fs::resize_file(file, 5ull << 30);  // sparse: no space is used
    const std::time_t before = std::time(nullptr);

    const auto attributes = qel::platform::fileAttributes(file.string());
    ASSERT_TRUE(attributes.has_value());
    // 5 << 30 is 5368709120; kept in 32 bits it would wrap to 1073741824, so an exact match shows
    // the size is not truncated.
    EXPECT_EQ(attributes->size, 5ull << 30);
    EXPECT_LE(std::abs(attributes->lastWrite - before), 5);
    EXPECT_FALSE(qel::platform::fileAttributes((fs::path(pattern) / "none").string()));
    fs::remove_all(pattern);
}

TEST(LocalTimeIfConvertible, RefusesATimeBeyondTheCalendar) {
    EXPECT_TRUE(qel::platform::localTimeIfConvertible(0).has_value());
    // The largest time_t lies beyond any year the calendar conversion can represent, so the result
    // is empty.
    EXPECT_FALSE(qel::platform::localTimeIfConvertible(std::numeric_limits<std::time_t>::max()));
}

}  // namespace
