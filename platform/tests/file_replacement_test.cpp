/*
 * Checks the steps used to replace a file: giving the new file the owner and group of the file it
 * replaces, syncing the new file's contents, and syncing the directory entry that names it.
 * Failures come back as raw errno values, such as ENOENT for a missing name on either side.
 */
#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>


namespace qel::platform {
namespace {

namespace fs = std::filesystem;

struct Owner {
    uid_t uid;
    gid_t gid;
};

// Reads a file's owner and group, reporting a failed stat as a test failure rather than stopping
// the test.
Owner ownerOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return {info.st_uid, info.st_gid};
}

TEST(FileReplacement, TheNewFileTakesTheOwnerOfTheFileItReplacesAndIsSynced) {
    const fs::path dir = fs::temp_directory_path() / ("file_replacement_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path model = dir / "active", path = dir / "replacement";
    std::ofstream(model) << "old";
    std::ofstream(path) << "new";
    // Root can show a real change of owner; anybody else can only keep their own.
    if (::geteuid() == 0) {
        // Only root can move the model file to another owner. Without root, both files already
        // share the caller's owner, and the test checks that copying leaves it unchanged.
        ASSERT_EQ(::chown(model.c_str(), 4321, 4322), 0);
    }

    ASSERT_EQ(copyFileOwner(model.c_str(), path.c_str()), 0);
    EXPECT_EQ(ownerOf(path).uid, ownerOf(model).uid);
    EXPECT_EQ(ownerOf(path).gid, ownerOf(model).gid);
    EXPECT_EQ(syncFileContents(path.c_str()), 0);
    EXPECT_EQ(syncDirectoryEntry(path.c_str()), 0);

    const fs::path missing = dir / "missing";
    EXPECT_EQ(copyFileOwner(missing.c_str(), path.c_str()), ENOENT);
    EXPECT_EQ(copyFileOwner(model.c_str(), missing.c_str()), ENOENT);
    EXPECT_EQ(syncFileContents(missing.c_str()), ENOENT);
    // Syncing the entry of a file inside a missing directory fails because that directory cannot
    // be opened.
    EXPECT_EQ(syncDirectoryEntry((missing / "file").c_str()), ENOENT);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel::platform
