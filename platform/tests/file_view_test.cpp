/*
 * Checks FileView, a shared mapping of a file's bytes. The view is capped at the file's size when
 * it is mapped, it shows later writes to bytes it already covers, and it sees growth only after
 * map is called again. A remap that grows keeps the same base address, so pointers into the view
 * stay valid, and mapping another descriptor switches the view to that file.
 */
#include "platform/file_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/file.h"

namespace qel::platform {
namespace {

// Copies n bytes starting at offset at out of a view as text.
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
    // A 1 MiB request over an 11-byte file gives a view of only 11 bytes, so it never reaches past
    // the end.
    EXPECT_EQ(view.size(), first.size());  // bounded by the file
    EXPECT_EQ(text(view.bytes(), 0, 5), "hello");

    const std::string change = "HELLO";
    ASSERT_EQ(file.writeAt(0, std::as_bytes(std::span(change))), 0);
    // The mapping is shared with the file, so a write through the descriptor is visible in the
    // view without a remap.
    EXPECT_EQ(text(view.bytes(), 0, 5), "HELLO");  // shared with the writes

    const std::string more = " and more";
    ASSERT_EQ(file.writeAt(first.size(), std::as_bytes(std::span(more))), 0);
    // Bytes appended after the mapping are not covered until map is called again.
    EXPECT_EQ(view.size(), first.size());
    ASSERT_EQ(view.map(file.descriptor(), 1 << 20), 0);
    EXPECT_EQ(text(view.bytes(), first.size(), more.size()), more);

    // A length shorter than the file caps the view at 4 bytes.
    ASSERT_EQ(view.map(file.descriptor(), 4), 0);
    EXPECT_EQ(view.size(), 4u);
    view.reset();
    EXPECT_EQ(view.size(), 0u);
    ASSERT_EQ(file.close(), 0);
    std::filesystem::remove(path);
}

// A view that grows keeps its bytes where they were: readers may hold pointers into it
// across the growth, and bytes past a page boundary and past the old end show up.
TEST(FileView, GrowsInPlaceAcrossPages) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("file_view_grow_" + std::to_string(::getpid()) + ".dat"))
                                 .string();
    File file;
    ASSERT_EQ(File::create(path.c_str(), file), 0);
    std::string bytes(5000, 'a');
    ASSERT_EQ(file.writeAt(0, std::as_bytes(std::span(bytes))), 0);

    FileView view;
    // UINT64_MAX asks for the whole file, whatever its size.
    ASSERT_EQ(view.map(file.descriptor(), UINT64_MAX), 0);
    const std::byte* before = view.bytes().data();
    const std::byte* held = before + 4999;

    std::string tail(70000, 'b');
    tail[69999] = 'z';
    ASSERT_EQ(file.writeAt(5000, std::as_bytes(std::span(tail))), 0);
    ASSERT_EQ(view.map(file.descriptor(), UINT64_MAX), 0);
    // Growing from 5000 to 75000 bytes keeps the base address, so the pointer held at byte 4999
    // still reads 'a'.
    EXPECT_EQ(view.bytes().data(), before);
    EXPECT_EQ(view.size(), 75000u);
    EXPECT_EQ(char(*held), 'a');
    // Bytes 4998 to 5001 run across the old end, from two 'a's into the first two 'b's.
    EXPECT_EQ(text(view.bytes(), 4998, 4), "aabb");
    // The last byte, at 74999, lies far past the first mapping's pages and still shows up.
    EXPECT_EQ(text(view.bytes(), 74999, 1), "z");

    // Another file's descriptor is a view of that file, not of the first.
    File other;
    const std::string otherPath = path + ".other";
    ASSERT_EQ(File::create(otherPath.c_str(), other), 0);
    const std::string word = "other";
    ASSERT_EQ(other.writeAt(0, std::as_bytes(std::span(word))), 0);
    // Mapping a different descriptor replaces the view with one of that file, at its own 5-byte
    // size.
    ASSERT_EQ(view.map(other.descriptor(), UINT64_MAX), 0);
    EXPECT_EQ(view.size(), word.size());
    EXPECT_EQ(text(view.bytes(), 0, 5), "other");
    view.reset();
    ASSERT_EQ(other.close(), 0);
    ASSERT_EQ(file.close(), 0);
    std::filesystem::remove(path);
    std::filesystem::remove(otherPath);
}

}  // namespace
}  // namespace qel::platform
