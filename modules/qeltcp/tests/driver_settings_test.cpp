// Reading the driver's settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "driver_settings.h"

namespace {

using qel::tcp::parseNumberInRange;
using qel::tcp::readSettings;
using qel::tcp::SettingsResult;

// A test environment built from a map. Unset names give null, as getenv does. The pointers point
// into the map's strings and stay valid while readSettings runs.
SettingsResult settingsOf(const std::map<std::string, std::string>& environment) {
    return readSettings([&](const char* name) -> const char* {
        auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

TEST(ParseNumberInRange, WholeDecimalNumbersInRangeOnly) {
    EXPECT_EQ(parseNumberInRange("250", 0, 1000), 250);
    EXPECT_EQ(parseNumberInRange(" 0 ", 0, 1000), 0);
    EXPECT_EQ(parseNumberInRange("1000", 0, 1000), 1000);
    // Rejected inputs include empty or blank text, text above the maximum, signs, units,
    // exponents, hex, inner blanks, and a number too large for int64, which gives nothing rather
    // than wrapping.
    for (const char* bad : {"", " ", "1001", "-1", "12ms", "1e3", "0x10", "1 2", "+5",
                            "99999999999999999999"})
        EXPECT_EQ(parseNumberInRange(bad, 0, 1000), std::nullopt) << bad;
}

// Every lookup returns null, so each field keeps its declared default, and TLS stays off because
// QELTCP_CA_FILE is unset.
TEST(ReadSettings, DefaultsWhenNothingIsSet) {
    const SettingsResult result = settingsOf({});
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.settings.deadlineMs, 0);
    EXPECT_EQ(result.settings.connectTimeoutMs, 10000);
    EXPECT_EQ(result.settings.keepaliveMs, 30000);
    EXPECT_EQ(result.settings.maxMessageBytes, 64 * 1024 * 1024);
    EXPECT_FALSE(result.settings.tls.enabled);
}

// Each case sets one variable alone. Reason 7307 carries that variable's name and its raw text,
// whether the text is not a number ("ten") or is out of range ("-5", "0", "500", "3000000000").
TEST(ReadSettings, NumbersOutOfRangeNameTheirVariable) {
    const struct {
        const char* variable;
        const char* value;
    } cases[] = {
        {"QELTCP_DEADLINE_MS", "-5"},
        {"QELTCP_CONNECT_TIMEOUT_MS", "0"},
        {"QELTCP_KEEPALIVE_MS", "500"},  // below the 10 s servers accept
        {"QELTCP_MAX_MESSAGE_BYTES", "3000000000"},
        {"QELTCP_DEADLINE_MS", "ten"},
    };
    for (const auto& c : cases) {
        const SettingsResult result = settingsOf({{c.variable, c.value}});
        ASSERT_TRUE(result.error) << c.variable;
        EXPECT_EQ(result.error->reason, 7307);
        EXPECT_EQ(result.error->variable, c.variable);
        EXPECT_EQ(result.error->value, c.value);
    }
    // In-range values are taken as given, and the unset keepalive raises no error.
    const SettingsResult set = settingsOf({{"QELTCP_DEADLINE_MS", "1500"},
                                           {"QELTCP_CONNECT_TIMEOUT_MS", "20000"},
                                           {"QELTCP_MAX_MESSAGE_BYTES", "1048576"}});
    ASSERT_FALSE(set.error);
    EXPECT_EQ(set.settings.deadlineMs, 1500);
    EXPECT_EQ(set.settings.connectTimeoutMs, 20000);
    EXPECT_EQ(set.settings.maxMessageBytes, 1048576);
}

class TlsSettingsTest : public ::testing::Test {
  protected:
    // Each test starts with a CA file holding text and an empty file. The destructor removes the
    // whole directory after each test.
    TlsSettingsTest() {
        std::filesystem::create_directories(dir);
        write("ca.pem", "-----CA-----\n");
        write("empty.pem", "");
    }
    ~TlsSettingsTest() override { std::filesystem::remove_all(dir); }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before readSettings opens it.
        std::ofstream(dir / name) << text;
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // The process id keeps test processes that run at the same time out of each other's directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("qeltcp_settings_" + std::to_string(::getpid()));
};

// The CA file alone turns TLS on, and its contents land in caPem byte for byte; no certificate or
// key is set here.
TEST_F(TlsSettingsTest, CaFileTurnsTlsOnAndIsRead) {
    const SettingsResult result =
        settingsOf({{"QELTCP_CA_FILE", path("ca.pem")}, {"QELTCP_TLS_SERVER_NAME", "srv"}});
    ASSERT_FALSE(result.error);
    EXPECT_TRUE(result.settings.tls.enabled);
    EXPECT_EQ(result.settings.tls.caPem, "-----CA-----\n");
    EXPECT_EQ(result.settings.tls.serverName, "srv");
    // Different TLS settings never share a channel.
    EXPECT_NE(result.settings.tls.channelKey(), settingsOf({}).settings.tls.channelKey());
}

// Reason 7305 covers a missing file, an empty file, a directory, a missing certificate file, and a
// certificate given without a key. The error blames the variable at fault, not QELTCP_CA_FILE, and
// its why is never empty.
TEST_F(TlsSettingsTest, UnusableFilesNameVariableAndFile) {
    const struct {
        std::map<std::string, std::string> environment;
        const char* variable;
    } cases[] = {
        {{{"QELTCP_CA_FILE", path("missing.pem")}}, "QELTCP_CA_FILE"},
        {{{"QELTCP_CA_FILE", path("empty.pem")}}, "QELTCP_CA_FILE"},
        {{{"QELTCP_CA_FILE", dir.string()}}, "QELTCP_CA_FILE"},
        {{{"QELTCP_CA_FILE", path("ca.pem")}, {"QELTCP_CERT_FILE", path("missing.pem")},
          {"QELTCP_KEY_FILE", path("ca.pem")}},
         "QELTCP_CERT_FILE"},
        {{{"QELTCP_CA_FILE", path("ca.pem")}, {"QELTCP_CERT_FILE", path("ca.pem")}},
         "QELTCP_KEY_FILE"},
    };
    // ASSERT ends the test when a case yields no error, before error-> would reach into an empty
    // optional.
    for (const auto& c : cases) {
        const SettingsResult result = settingsOf(c.environment);
        ASSERT_TRUE(result.error) << c.variable;
        EXPECT_EQ(result.error->reason, 7305);
        EXPECT_EQ(result.error->variable, c.variable);
        EXPECT_FALSE(result.error->why.empty());
    }
}

}  // namespace
