/*
 * Tests the report's date and start-time texts, option parsing, version probing of prebuilt
 * fixture modules, directory lookup in a temporary tree, and the order of search directories.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "check_options.h"
#include "installation_report.h"
#include "module_probe.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::zuncheck;

// Builds a std::tm in calendar terms: at(2024, 3, 5, 13, 0) sets tm_year 124 and tm_mon 2. Fields
// not set, such as tm_yday and tm_isdst, stay zero.
std::tm at(int year, int month, int day, int hour, int minute, int second = 0, int weekday = 0) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    time.tm_wday = weekday;
    return time;
}

TEST(ModuleDateText, TwelveHourClockWithNoonInTheAfternoon) {
    struct Case {
        int hour, minute;
        const char* text;
    };
    // Midnight shows as 00 with 'a', noon as 12 with 'p', and 13 as 01 with 'p'.
    const Case cases[] = {
        {0, 0, "03/05/2024  00:00a"},  {0, 59, "03/05/2024  00:59a"},
        {11, 59, "03/05/2024  11:59a"}, {12, 0, "03/05/2024  12:00p"},
        {12, 59, "03/05/2024  12:59p"}, {13, 0, "03/05/2024  01:00p"},
        {23, 59, "03/05/2024  11:59p"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moduleDateText(at(2024, 3, 5, c.hour, c.minute)), c.text) << c.hour;
    EXPECT_EQ(moduleDateText(at(1999, 12, 31, 9, 7)), "12/31/1999  09:07a");
    EXPECT_EQ(moduleDateText(std::nullopt), "unknown");
}

TEST(StartTimeText, IsTheCLibraryCtimeForm) {
    // The weekday is passed in because the ctime form names it. Single-digit days are padded with
    // a space.
    EXPECT_EQ(startTimeText(at(2026, 12, 4, 5, 3, 9, 5)), "Fri Dec  4 05:03:09 2026\n");
    EXPECT_EQ(startTimeText(at(2025, 1, 26, 23, 59, 59, 0)), "Sun Jan 26 23:59:59 2025\n");
}

TEST(ParseCheckOptions, OnlyTheSecondCharacterCountsInEitherCase) {
    struct Case {
        std::vector<const char*> arguments;
        bool zolt, nex, oracle, btrieve, help, any;
    };
    // By these cases, an argument sets a flag only when it starts with '-' and its second letter
    // is z, n, o, b or h in either case. A bare 'z', a lone '-' and '/z' set nothing.
    const Case cases[] = {
        {{"zuncheck"}, false, false, false, false, false, false},
        {{"zuncheck", "-Zolt", "-x", "z", "-"}, true, false, false, false, false, true},
        {{"zuncheck", "-nothing", "-ORACLE", "-b"}, false, true, true, true, false, true},
        {{"zuncheck", "-z", "-Help"}, true, false, false, false, true, true},
        {{"-zuncheck"}, true, false, false, false, false, true},  // the program name counts
        {{"zuncheck", "-x", "/z"}, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const CheckOptions o = parseCheckOptions(c.arguments);
        EXPECT_EQ((std::array{o.zolt, o.nex, o.oracle, o.btrieve, o.help, o.any}),
                  (std::array{c.zolt, c.nex, c.oracle, c.btrieve, c.help, c.any}))
            << c.arguments.back();
    }
}

std::string fixture(const char* name) {
    return std::string(ZUNCHECK_FIXTURES) + "/libzuncheck_" + name + ".so";
}

TEST(AskModuleVersion, TextUpToItsEndOrTheBufferCutTo128) {
    const std::string letters = [] {
        std::string text;
        for (int i = 0; i < 128; ++i) text += static_cast<char>('A' + i % 26);
        return text;
    }();
    std::string digits;
    for (int i = 0; i < 13; ++i) digits += "0123456789";
    struct Case {
        std::string module;
        std::string version;
    };
    // The digits string holds 130 characters, so only its first 128 are expected from the long
    // fixture. A missing file gives kNoVersion just as a failing entry does.
    const Case cases[] = {
        {fixture("first"), "Tessaly run time 4.0 (first)"},
        {fixture("long"), digits.substr(0, 128)},
        {fixture("unended"), letters},
        {fixture("failing"), std::string(kNoVersion)},
        {fixture("no_entry"), std::string(kNoVersion)},
        {fixture("none_such"), std::string(kNoVersion)},
    };
    for (const auto& c : cases) EXPECT_EQ(askModuleVersion(c.module), c.version) << c.module;
}

TEST(AskModuleVersion, UnloadsTheModuleAfterAsking) {
    const std::string module = fixture("second");
    ASSERT_EQ(askModuleVersion(module), "Tessaly run time 4.0 (second)");
    // RTLD_NOLOAD returns a handle only while the module is still resident.
    EXPECT_EQ(::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(FindModule, FirstDirectoryHoldingAFileOfThatNameWins) {
    std::string pattern = (fs::temp_directory_path() / "zuncheck.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    for (const char* d : {"a", "b", "c"}) fs::create_directory(root / d);
    fs::create_directory(root / "a/libzun.so");  // a folder is no module
    std::ofstream(root / "b/libzun.so") << "x";
    std::ofstream(root / "c/libzun.so") << "x";
    // The trailing slash on b must not appear doubled in the result. The folder named libzun.so in
    // a is passed over.
    const std::vector<std::string> directories{(root / "a").string(), (root / "b/").string(),
                                               (root / "c").string()};
    EXPECT_EQ(findModule("libzun.so", directories), (root / "b/libzun.so").string());
    EXPECT_FALSE(findModule("LIBZUN.SO", directories));
    EXPECT_FALSE(findModule("libzunorcl.so", directories));
    fs::remove_all(root);
}

TEST(ModuleSearchDirectories, LibraryPathThenInstallationThenLoaderDefaults) {
    // The empty entry between the colons becomes '.'.
    const auto directories = moduleSearchDirectories("/one::/two", "/opt/p/lib");
    ASSERT_GT(directories.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(directories.begin(), directories.begin() + 4)),
              (std::vector<std::string>{"/one", ".", "/two", "/opt/p/lib"}));
    EXPECT_EQ(directories.back(), "/usr/lib");
    // With no library path and no installation, the list starts at the first loader default.
    EXPECT_EQ(moduleSearchDirectories(nullptr, "").front(), directories[4]);
}

}  // namespace
