/*
 * Exercises whole-file reading and writing on real files in a temporary directory of this process.
 * The first test grows a file through LogFile appends and reads it back with the error-code form
 * of readWholeFile. It then checks the codes for a directory, a missing name and an update read of
 * a read-only file. The second test uses the reason-text forms of writeWholeFile and readWholeFile
 * and checks the system's messages for the failing cases.
 */
#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/log_file.h"

namespace qel::platform {
namespace {

TEST(WholeFile, LogAppendsCreateAndGrowAFileThatReadsBackWhole) {
    // The process id keeps test processes that run at the same time in separate directories.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("whole_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "log.txt").string();
    const std::string first = "first line\n", second = "second line\n";
    const LogFile log(path);
    ASSERT_EQ(log.append(first), 0);
    ASSERT_EQ(log.append(second), 0);
    std::vector<unsigned char> bytes;
    ASSERT_EQ(readWholeFile(path.c_str(), bytes), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), first + second);

    // A directory is no file to read, a missing name says so, and a file that may not be
    // written is refused when it is read for update.
    EXPECT_EQ(readWholeFile(dir.c_str(), bytes), system_error::kAccessDenied);
    // A failed read leaves the output empty rather than holding the contents read before.
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(readWholeFile((dir / "missing").c_str(), bytes), system_error::kFileNotFound);
    // Only the owner may read now, so a read for update is refused, while a plain read below still
    // succeeds.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    if (::geteuid() != 0) {  // root may write any file
        EXPECT_EQ(readWholeFile(path.c_str(), bytes, ReadFor::kUpdate),
                  system_error::kAccessDenied);
    }
    EXPECT_EQ(readWholeFile(path.c_str(), bytes), 0);
    // remove_all works although the file is read-only, since removing a file needs write
    // permission on its directory only.
    std::filesystem::remove_all(dir);
}

TEST(WholeFile, ToolReadsAndWritesTellTheSystemsReason) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("whole_file_tool_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.bin").string();
    std::string reason;
    // Three bytes with a NUL in the middle, so the round trip shows that no step stops at a zero
    // byte.
    const std::string bytes("a\0b", 3);
    ASSERT_TRUE(writeWholeFile(path.c_str(), std::as_bytes(std::span(bytes)), reason)) << reason;
    // Writing again replaces the contents.
    ASSERT_TRUE(writeWholeFile(path.c_str(), std::as_bytes(std::span(bytes)), reason)) << reason;
    std::string text;
    ASSERT_TRUE(readWholeFile(path.c_str(), text, reason)) << reason;
    EXPECT_EQ(text, bytes);

    struct Case {
        std::filesystem::path name;
        const char* reason;
    };
    for (const Case& c : {Case{dir / "missing", "No such file or directory"},
                          Case{dir, "Is a directory"}}) {
        // Seeding the output shows that a failed read clears it rather than leaving old text.
        text = "stale";
        EXPECT_FALSE(readWholeFile(c.name.c_str(), text, reason));
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_TRUE(text.empty());
    }
    // A missing parent directory makes the write fail; the write does not create it.
    EXPECT_FALSE(writeWholeFile((dir / "none" / "out").c_str(),
                                std::as_bytes(std::span(bytes)), reason));
    EXPECT_EQ(reason, "No such file or directory");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qel::platform
