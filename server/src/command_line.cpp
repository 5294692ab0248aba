/*
 * Parses qelserver's arguments into a CommandLine, merges it over the configuration file into a
 * ServerConfig, and holds the --help text. parseCommandLine stops at the first help, version or
 * error, so later arguments are never looked at. settingsFrom reads the file first and lets each
 * value given on the command line replace the file's. It then completes the configuration with the
 * host name.
 */
#include "command_line.h"

namespace qel::server {

CommandLineResult parseCommandLine(const std::vector<std::string_view>& arguments) {
    CommandLineResult result;
    CommandLine& line = result.line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view option = arguments[i];
        std::optional<std::string_view> inlineValue;
        // Only options starting with "--" split at '=': "--listen=host:1" gives option "--listen"
        // and value "host:1", while "-h=x" stays whole and is unknown.
        if (const auto equals = option.find('=');
            option.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = option.substr(equals + 1);
            option = option.substr(0, equals);
        }
        // Help and version win over anything after them, even a later bad option; an error in an
        // argument before them ends parsing first.
        if (option == "--help" || option == "-h") {
            line.action = CommandAction::kHelp;
            return result;
        }
        if (option == "--version") {
            line.action = CommandAction::kVersion;
            return result;
        }
        // text points to where the value goes: straight into the line for the plain string fields,
        // or into scratch for the optional and repeated fields, which are copied below once the
        // value is checked.
        std::string* text = nullptr;
        std::string scratch;
        if (option == "--config") text = &line.configFile;
        else if (option == "--port-file") text = &line.portFile;
        else if (option == "--listen" || option == "--server-id" || option == "--module-dir" ||
                 option == "--log-level")
            text = &scratch;
        if (text == nullptr) {
            result.error = "unknown option " + std::string(option);
            return result;
        }
        // An inline value is used even when it is empty. Otherwise the next argument is the value
        // whatever it looks like, so "--config --listen" takes "--listen" as the file name.
        if (inlineValue) {
            *text = std::string(*inlineValue);
        } else if (i + 1 < arguments.size()) {
            *text = std::string(arguments[++i]);
        } else {
            result.error = "option " + std::string(option) + " needs a value";
            return result;
        }
        // An empty value, e.g. "--config=" or an empty next argument, is refused like a missing
        // one.
        if (text->empty()) {
            result.error = "option " + std::string(option) + " needs a value";
            return result;
        }
        if (option == "--listen") line.listen = scratch;
        if (option == "--server-id") line.serverId = scratch;
        // --module-dir is the only option that accumulates; each of the others keeps its last
        // value.
        if (option == "--module-dir") line.moduleDirectories.push_back(scratch);
        if (option == "--log-level") line.logLevel = scratch;
    }
    return result;
}

std::optional<ConfigError> settingsFrom(const CommandLine& line, std::string_view hostName,
                                        ServerConfig& config) {
    // The file is read into config before the overrides are applied, so command-line values win.
    if (!line.configFile.empty())
        if (auto error = readConfigFile(line.configFile, config)) return error;
    if (line.listen) config.listen = *line.listen;
    if (line.serverId) config.serverId = *line.serverId;
    // Given directories replace the file's whole list rather than adding to it.
    if (!line.moduleDirectories.empty()) config.moduleDirectories = line.moduleDirectories;
    if (line.logLevel) {
        const auto level = parseLogLevel(*line.logLevel);
        if (!level)
            return ConfigError{"--log-level takes error, warning, info or debug, not '" +
                               *line.logLevel + "'"};
        config.logLevel = *level;
    }
    // The port file comes only from the command line and is always assigned, left empty when it
    // was not given.
    config.portFile = line.portFile;
    return completeConfig(config, hostName);
}

std::string usageText() {
    return R"(Usage: qelserver [options]

Runs the programs of the configured module directories for callers on other machines
(communication type TCPIP), over gRPC.

Options:
  --config FILE      read the settings from FILE (key = value lines)
  --listen ADDRESS   the address to listen on (default 127.0.0.1:7510; port 0 picks one)
  --server-id ID     the server's id (default: the host name, upper case, 19 characters)
  --module-dir DIR   a directory programs are loaded from; repeatable; replaces the
                     file's module-dir lines; at least one is required
  --log-level LEVEL  error, warning, info (default) or debug
  --port-file FILE   write the port listened on into FILE once listening
  --version          print the version and exit
  --help             print this text and exit

Configuration keys: listen, server-id, module-dir, tls-cert, tls-key, client-ca,
allow-plaintext, log-level, drain-seconds, max-message-bytes.
SIGTERM or SIGINT drains the server: calls in flight finish, open units of work are
rolled back, and the server exits.
)";
}

}  // namespace qel::server
