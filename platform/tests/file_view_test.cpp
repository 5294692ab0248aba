#include "platform/file_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/file.h"

namespace qel::platform {
namespace {

std::string text(std::span<const std::byte> bytes, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes.data()) + at, n);
}

TEST(FileView, ShowsWritesAndNeverReachesPastTheEnd) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("file_view_" + std::to_string(::getpid()) + ".dat"))
                                 .string();
    File file;
    ASSERT_EQ(File::create(path.c_str(), file), 0);
    const std::string first = "hello, view";
    ASSERT_EQ(file.writeAt(0, std::as_bytes(std::span(first))), 0);

    FileView view;
    ASSERT_EQ(view.map(file.descriptor(), 1 << 20), 0);
    EXPECT_EQ(view.size(), first.size());  // bounded by the file
    EXPECT_EQ(text(view.bytes(), 0, 5), "hello");

    const std::string change = "HELLO";
    ASSERT_EQ(file.writeAt(0, std::as_bytes(std::span(change))), 0);
    EXPECT_EQ(text(view.bytes(), 0, 5), "HELLO");  // shared with the writes

    const std::string more = " and more";
    ASSERT_EQ(file.writeAt(first.size(), std::as_bytes(std::span(more))), 0);
    EXPECT_EQ(view.size(), first.size());
    ASSERT_EQ(view.map(file.descriptor(), 1 << 20), 0);
    EXPECT_EQ(text(view.bytes(), first.size(), more.size()), more);

    ASSERT_EQ(view.map(file.descriptor(), 4), 0);
    EXPECT_EQ(view.size(), 4u);
    view.reset();
    EXPECT_EQ(view.size(), 0u);
    ASSERT_EQ(file.close(), 0);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace qel::platform
