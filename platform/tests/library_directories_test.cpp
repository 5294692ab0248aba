/*
 * Checks how library directories are gathered. A library path variable is split on ':' or ';',
 * with each empty entry standing for ".". A loader configuration file is read with its includes
 * expanded where they appear and each directory kept only once. The loader's default list ends
 * with /lib then /usr/lib.
 */
#include "platform/library_directories.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Directories = std::vector<std::string>;

TEST(LibraryPathDirectories, SplitsAsTheLoaderDoes) {
    struct Case {
        const char* value;
        Directories directories;
    };
    // A null or empty value gives no directories, but a lone ":" gives two empty entries and so
    // two ".". A trailing ':' adds one ".".
    const Case cases[] = {
        {nullptr, {}},
        {"", {}},
        {"/a", {"/a"}},
        {"/a:/b;/c", {"/a", "/b", "/c"}},
        {"/a::/b", {"/a", ".", "/b"}},
        {"/a:", {"/a", "."}},
        {":", {".", "."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qel::platform::libraryPathDirectories(c.value), c.directories)
            << (c.value ? c.value : "(null)");
}

TEST(LoaderConfigDirectories, FollowsIncludesInPlaceAndKeepsEachDirectoryOnce) {
    std::string pattern = (fs::temp_directory_path() / "qelldconf.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    fs::create_directory(root / "conf.d");
    // The file has a comment line, a trailing comment, an include, and a line holding two
    // directories split by a comma and spaces. The last of these, "/opt/first/", repeats the first
    // directory with a trailing slash.
    std::ofstream(root / "main.conf") << "# the loader's configuration\n"
                                         "/opt/first   # trailing comment\n"
                                         "include conf.d/*.conf\n"
                                         "/opt/last, /opt/first/\n";
    // glob order, not creation order; a file that includes itself does not loop
    std::ofstream(root / "conf.d/b.conf") << "/opt/b\ninclude " << (root / "conf.d/b.conf").string()
                                          << "\n";
    // The hwcap line adds no directory. The leading tab and the "=libc6" suffix are stripped,
    // leaving "/opt/a".
    std::ofstream(root / "conf.d/a.conf") << "hwcap 0 nosegneg\n\t/opt/a=libc6\n";
    // The include pattern asks for *.conf, so this file is never read.
    std::ofstream(root / "conf.d/ignored.txt") << "/opt/never\n";

    EXPECT_EQ(qel::platform::loaderConfigDirectories((root / "main.conf").string()),
              (Directories{"/opt/first", "/opt/a", "/opt/b", "/opt/last"}));
    // A missing configuration file gives an empty list rather than an error.
    EXPECT_TRUE(qel::platform::loaderConfigDirectories((root / "none.conf").string()).empty());
    fs::remove_all(root);
}

TEST(LoaderDefaultDirectories, EndWithTheSystemLibraryDirectories) {
    const Directories directories = qel::platform::loaderDefaultDirectories();
    ASSERT_GE(directories.size(), 2u);
    EXPECT_EQ(directories[directories.size() - 2], "/lib");
    EXPECT_EQ(directories.back(), "/usr/lib");
}

}  // namespace
