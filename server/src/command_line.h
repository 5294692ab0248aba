// The command line of qelserver: what to do and the settings that override the
// configuration file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server_config.h"

namespace qel::server {

enum class CommandAction { kRun, kHelp, kVersion };

struct CommandLine {
    CommandAction action = CommandAction::kRun;
    std::string configFile;
    std::optional<std::string> listen;
    std::optional<std::string> serverId;
    std::vector<std::string> moduleDirectories;  // when given, they replace the file's
    std::optional<std::string> logLevel;
    std::string portFile;
};

// The parsed command line, or an error text ("unknown option --x").
struct CommandLineResult {
    CommandLine line;
    std::string error;
};
CommandLineResult parseCommandLine(const std::vector<std::string_view>& arguments);

// The settings: the configuration file (when given) with the command line over it, then
// completed. An error is ready to print.
std::optional<ConfigError> settingsFrom(const CommandLine& line, std::string_view hostName,
                                        ServerConfig& config);

// The text of --help.
std::string usageText();

}  // namespace qel::server
