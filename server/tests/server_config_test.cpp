// The configuration file, the command line over it, and the settings the server refuses.
#include <gtest/gtest.h>

#include "command_line.h"
#include "server_config.h"

namespace {

using namespace qel::server;

TEST(ServerConfig, FileSetsEveryKey) {
    ServerConfig config;
    // Covers full-line and trailing comments, spacing around '=', a blank line, a key with a
    // leading space, and a repeated module-dir that adds to the list rather than replacing it.
    const auto error = readConfigText(
        "# programs of the order system\n"
        "listen = 0.0.0.0:7600   # all interfaces\n"
        "server-id=ORDERS\n"
        "module-dir = /srv/one\n"
        "\n"
        "module-dir = /srv/two\n"
        "tls-cert = c.pem\n tls-key = k.pem\n client-ca = ca.pem\n"
        "allow-plaintext = no\nlog-level = debug\ndrain-seconds = 5\nmax-message-bytes = 1000\n",
        "qelserver.conf", config);
    // readConfigText returns an empty optional on success, or an error holding the message.
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(config.listen, "0.0.0.0:7600");
    EXPECT_EQ(config.serverId, "ORDERS");
    EXPECT_EQ(config.moduleDirectories, (std::vector<std::string>{"/srv/one", "/srv/two"}));
    EXPECT_EQ(config.tlsCertificate, "c.pem");
    EXPECT_EQ(config.tlsKey, "k.pem");
    EXPECT_EQ(config.clientCa, "ca.pem");
    EXPECT_FALSE(config.allowPlaintext);
    EXPECT_EQ(config.logLevel, LogLevel::kDebug);
    EXPECT_EQ(config.drainSeconds, 5);
    EXPECT_EQ(config.maxMessageBytes, 1000u);
}

// Each message starts with the file name and the line number counted from 1. Blank lines still
// count, as "f.conf:3" shows.
TEST(ServerConfig, BadLinesNameTheFileAndLine) {
    // Numbers must be plain digits within the range. A suffix such as "10s" gets the same message
    // as an out-of-range value.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"listen = a:1\nport = 7\n", "f.conf:2: unknown key 'port'"},
        {"\n\nlisten\n", "f.conf:3: expected 'key = value', found 'listen'"},
        {"module-dir =\n", "f.conf:1: key 'module-dir' needs a value"},
        {"allow-plaintext = true\n", "f.conf:1: allow-plaintext takes yes or no, not 'true'"},
        {"log-level = loud\n", "f.conf:1: log-level takes error, warning, info or debug, not 'loud'"},
        {"drain-seconds = -1\n", "f.conf:1: drain-seconds takes a number of seconds from 0 to 3600, not '-1'"},
        {"drain-seconds = 10s\n", "f.conf:1: drain-seconds takes a number of seconds from 0 to 3600, not '10s'"},
        {"max-message-bytes = 0\n", "f.conf:1: max-message-bytes takes a number from 1 to 1073741824, not '0'"},
    };
    for (const auto& [text, message] : cases) {
        ServerConfig config;
        const auto error = readConfigText(text, "f.conf", config);
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->message, message);
    }
}

TEST(ServerConfig, PlainTextOnlyOnLoopbackUnlessAllowed) {
    // The whole 127 block, localhost, [::1] and unix sockets count as loopback. Wildcard, LAN and
    // named remote hosts do not.
    const std::vector<std::pair<std::string, bool>> addresses = {
        {"127.0.0.1:7510", true}, {"127.1.2.3:0", true},   {"localhost:7510", true},
        {"[::1]:7510", true},     {"unix:/run/q.sock", true}, {"0.0.0.0:7510", false},
        {"[::]:7510", false},     {"192.168.1.5:7510", false}, {"server.example:7510", false},
    };
    for (const auto& [listen, loopback] : addresses) {
        EXPECT_EQ(isLoopbackAddress(listen), loopback) << listen;
        ServerConfig config;
        config.listen = listen;
        config.moduleDirectories = {"/srv"};
        // completeConfig returns an error when the settings cannot be used and nothing when they
        // can. A plaintext refusal names the allow-plaintext = yes setting.
        const auto refused = completeConfig(config, "host");
        EXPECT_EQ(refused.has_value(), !loopback) << listen;
        if (refused) {
            EXPECT_NE(refused->message.find("allow-plaintext = yes"), std::string::npos);
        }
        // Either allowing plaintext or giving a certificate with its key lifts the refusal,
        // whatever the address.
        config.allowPlaintext = true;
        EXPECT_FALSE(completeConfig(config, "host")) << listen;
        config.allowPlaintext = false;
        config.tlsCertificate = "c.pem";
        config.tlsKey = "k.pem";
        EXPECT_FALSE(completeConfig(config, "host")) << listen;
    }
}

// Refused: no module directory, a certificate without a key, and a client CA without a
// certificate.
TEST(ServerConfig, WholeSettingsAreChecked) {
    ServerConfig none;
    EXPECT_TRUE(completeConfig(none, "host"));  // no module directory
    ServerConfig halfTls;
    halfTls.moduleDirectories = {"/srv"};
    halfTls.tlsCertificate = "c.pem";
    EXPECT_TRUE(completeConfig(halfTls, "host"));
    ServerConfig caOnly;
    caOnly.moduleDirectories = {"/srv"};
    caOnly.clientCa = "ca.pem";
    EXPECT_TRUE(completeConfig(caOnly, "host"));
}

TEST(ServerConfig, DefaultServerIdIsTheHostNameInUpperCaseCutAt19) {
    ServerConfig config;
    config.moduleDirectories = {"/srv"};
    // The host name comes from completeConfig's second argument, so the result does not depend on
    // the machine running the test.
    ASSERT_FALSE(completeConfig(config, "build-machine-number-twelve.example"));
    EXPECT_EQ(config.serverId, "BUILD-MACHINE-NUMBE");
}

TEST(CommandLine, OptionsOverrideTheFile) {
    // Both "--opt value" and "--opt=value" forms are accepted.
    const auto parsed = parseCommandLine({"--listen", "127.0.0.1:0", "--module-dir=/a",
                                          "--module-dir", "/b", "--server-id", "S1",
                                          "--log-level", "warning", "--port-file", "p"});
    ASSERT_EQ(parsed.error, "");
    ServerConfig config;
    ASSERT_FALSE(readConfigText("module-dir = /file\nserver-id = FROMFILE\n", "f", config));
    // settingsFrom lays the command line over what the file set. Single values are replaced, and
    // command-line module-dirs replace the file's list rather than adding to it.
    ASSERT_FALSE(settingsFrom(parsed.line, "host", config));
    EXPECT_EQ(config.listen, "127.0.0.1:0");
    EXPECT_EQ(config.moduleDirectories, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(config.serverId, "S1");
    EXPECT_EQ(config.logLevel, LogLevel::kWarning);
    EXPECT_EQ(config.portFile, "p");
}

TEST(CommandLine, BadOptions) {
    EXPECT_EQ(parseCommandLine({"--bogus"}).error, "unknown option --bogus");
    EXPECT_EQ(parseCommandLine({"--listen"}).error, "option --listen needs a value");
    // An empty value after '=' counts as missing.
    EXPECT_EQ(parseCommandLine({"--config="}).error, "option --config needs a value");
    // --help is honoured even after other options, giving kHelp rather than an error.
    EXPECT_EQ(parseCommandLine({"--module-dir", "/a", "--help"}).line.action, CommandAction::kHelp);
}

}  // namespace
