// The server's settings: a configuration file of `key = value` lines (`#` starts a
// comment) and the command-line options that override it. docs/qelserver.md lists every
// key with its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server_log.h"

namespace qel::server {

inline constexpr std::string_view kDefaultListen = "127.0.0.1:7510";
inline constexpr int kDefaultDrainSeconds = 30;
inline constexpr std::uint64_t kDefaultMaxMessageBytes = 4u << 20;
inline constexpr std::size_t kServerIdLength = 19;

struct ServerConfig {
    std::string listen = std::string(kDefaultListen);
    std::string serverId;  // empty: the host name, upper case, cut at 19 characters
    std::vector<std::string> moduleDirectories;
    std::string tlsCertificate;  // files, PEM
    std::string tlsKey;
    std::string clientCa;
    bool allowPlaintext = false;
    LogLevel logLevel = LogLevel::kInfo;
    int drainSeconds = kDefaultDrainSeconds;
    std::uint64_t maxMessageBytes = kDefaultMaxMessageBytes;
    std::string portFile;  // command line only
};

// A configuration error, ready to print ("FILE:LINE: unknown key 'x'").
struct ConfigError {
    std::string message;
};

// Reads `path` into `config`; keys met in the file replace the defaults, module-dir adds.
std::optional<ConfigError> readConfigFile(const std::string& path, ServerConfig& config);
// The same for text already read (`origin` names it in messages).
std::optional<ConfigError> readConfigText(std::string_view text, std::string_view origin,
                                          ServerConfig& config);

// Fills what is left to defaults and checks the whole: a module directory is given, TLS
// files come in pairs, and plain text is only heard on loopback unless allowed.
std::optional<ConfigError> completeConfig(ServerConfig& config, std::string_view hostName);

// True when `listen` (host:port, [v6]:port or unix:path) is reachable from this machine only.
bool isLoopbackAddress(std::string_view listen);

}  // namespace qel::server
