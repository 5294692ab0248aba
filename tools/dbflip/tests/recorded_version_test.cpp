/*
 * Unit tests of the line rewriting and of the search for later environment files. Table cases go
 * through withRecordedVersion, and a scratch directory named by the process id holds the files for
 * overridingFiles.
 */
#include "recorded_version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qel::dbflip {
namespace {

namespace fs = std::filesystem;

TEST(RecordedVersion, TheFileKeepsItsOtherLinesAndGetsExactlyOneVersionLine) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    };
    // Each case starts from `before` with version "8i"; the duplicate case shows that a spaced
    // setting line still counts and is dropped.
    const Case cases[] = {
        {"empty file", "", "ZUNDBVERSION=8i\n"},
        {"added after the user's lines", "PATH=/opt/bin:$PATH\n# note\n",
         "PATH=/opt/bin:$PATH\n# note\nZUNDBVERSION=8i\n"},
        {"last line without its newline", "A=1", "A=1\nZUNDBVERSION=8i\n"},
        {"rewritten in its place", "A=1\nZUNDBVERSION=7\nB=2\n", "A=1\nZUNDBVERSION=8i\nB=2\n"},
        {"duplicates dropped", "ZUNDBVERSION=7\nA=1\n  ZUNDBVERSION = 8\n",
         "ZUNDBVERSION=8i\nA=1\n"},
        {"look-alikes kept", "ZUNDBVERSION2=7\n#ZUNDBVERSION=7\nXZUNDBVERSION=1\n",
         "ZUNDBVERSION2=7\n#ZUNDBVERSION=7\nXZUNDBVERSION=1\nZUNDBVERSION=8i\n"},
        {"blank lines kept", "A=1\n\nB=2\n", "A=1\n\nB=2\nZUNDBVERSION=8i\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(withRecordedVersion(c.before, "8i"), c.after) << c.name;
}

TEST(RecordedVersion, OnlyConfFilesReadLaterThatSetTheVariableWin) {
    const fs::path dir = fs::temp_directory_path() / ("dbflip_env_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto write = [&](const char* name, const char* text) { std::ofstream(dir / name) << text; };
    write("10-early.conf", "ZUNDBVERSION=7\n");       // read before qel.conf: loses
    write("qel.conf", "ZUNDBVERSION=8\n");            // our own file
    write("zz-late.conf", "A=1\nZUNDBVERSION=7\n");   // read after: wins
    write("zz-other.conf", "A=1\n#ZUNDBVERSION=7\n"); // read after, sets nothing
    write("zz-late.txt", "ZUNDBVERSION=7\n");         // not read by sessions
    // A directory whose name ends in .conf must not be taken for a file.
    fs::create_directories(dir / "zz-folder.conf");

    // Of the three .conf names after qel.conf, only one is a regular file that sets the variable.
    EXPECT_EQ(overridingFiles(dir, kEnvironmentFileName), std::vector<fs::path>{dir / "zz-late.conf"});
    // A missing directory yields an empty list rather than an error.
    EXPECT_TRUE(overridingFiles(dir / "missing", kEnvironmentFileName).empty());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel::dbflip
