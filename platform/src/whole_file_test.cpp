#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file.h"

namespace qel::platform {
namespace {

TEST(WholeFile, AppendsCreateAndGrowAFileThatReadsBackWhole) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("whole_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "log.txt").string();
    const std::string first = "first line\n", second = "second line\n";
    ASSERT_EQ(appendToFile(path.c_str(), std::as_bytes(std::span(first))), 0);
    ASSERT_EQ(appendToFile(path.c_str(), std::as_bytes(std::span(second))), 0);
    std::vector<unsigned char> bytes;
    ASSERT_EQ(readWholeFile(path.c_str(), bytes), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), first + second);

    // A directory is no file to read, a missing name says so, and a file that may not be
    // written is refused when it is read for update.
    EXPECT_EQ(readWholeFile(dir.c_str(), bytes), system_error::kAccessDenied);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(readWholeFile((dir / "missing").c_str(), bytes), system_error::kFileNotFound);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    if (::geteuid() != 0) {  // root may write any file
        EXPECT_EQ(readWholeFile(path.c_str(), bytes, ReadFor::kUpdate),
                  system_error::kAccessDenied);
    }
    EXPECT_EQ(readWholeFile(path.c_str(), bytes), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qel::platform
