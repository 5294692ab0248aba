/*
 * Checks two platform helpers. The first test checks that the PRETTY_NAME value is taken from
 * os-release text, with its quotes and escapes removed. The second checks that the running system
 * reports itself as a known Linux with a release, at least one online processor, and this test
 * binary as the running program.
 */
#include "platform/system_description.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(PrettyNameOfOsRelease, TakesTheValueOfItsOwnKeyWithoutQuotes) {
    struct Case {
        const char* text;
        const char* name;
    };
    // The cases cover double quotes, single quotes and no quotes, a CRLF line end, backslash
    // escapes inside double quotes, a key that only ends in PRETTY_NAME, and empty text, which
    // gives an empty name.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted'", "Single quoted"},
        {"PRETTY_NAME=Bare\r\nID=x", "Bare"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$5\"", "Say \"hi\" \\ $5"},
        {"XPRETTY_NAME=wrong\nNAME=x\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qel::platform::prettyNameOfOsRelease(c.text), c.name);
}

TEST(SystemDescription, NamesTheRunningSystemAndProgram) {
    const auto system = qel::platform::describeOperatingSystem();
    EXPECT_TRUE(system.known);
    EXPECT_EQ(system.name, "Linux");
    EXPECT_FALSE(system.release.empty());
    EXPECT_GE(qel::platform::processorsOnline(), 1);
    // This holds only while the test binary is named platform_test.
    EXPECT_EQ(std::filesystem::path(qel::platform::runningProgramPath()).filename(), "platform_test");
}

}  // namespace
