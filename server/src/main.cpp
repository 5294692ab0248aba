// qelserver: the program server for calls over the network.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "platform/host_name.h"
#include "platform/termination_signal.h"
#include "platform/whole_file.h"
#include "running_server.h"

namespace {

// Exit code 0 covers success, help and version. Code 1 means the server could not start or ended
// without draining. Code 2 means a bad command line or configuration.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int failUsage(const std::string& message) {
    std::fprintf(stderr, "qelserver: %s\n", message.c_str());
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qel::server;
    // Before any thread starts, so that all of them leave the signals to the waiting one.
    qel::platform::blockTerminationSignals();

    // argv[0], the program's own name, is left out of the arguments.
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const CommandLineResult parsed = parseCommandLine(arguments);
    if (!parsed.error.empty())
        return failUsage(parsed.error + " (qelserver --help lists the options)");
    if (parsed.line.action == CommandAction::kHelp) {
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
    }
    if (parsed.line.action == CommandAction::kVersion) {
        std::printf("qelserver %s\n", QEL_SERVER_VERSION);
        return kExitOk;
    }
    ServerConfig config;
    // A configuration error ends with the usage exit code, like a bad option.
    if (auto error = settingsFrom(parsed.line, qel::platform::hostName(), config))
        return failUsage(error->message);

    ServerLog log(config.logLevel);
    std::string error;
    auto server = RunningServer::start(config, log, error);
    if (!server) {
        log.error(error);
        return kExitFailed;
    }
    // The port is written only once the server listens, so the file holds the actual port even
    // when the listen address asked for port 0.
    if (!config.portFile.empty()) {
        const std::string port = std::to_string(server->port()) + "\n";
        std::string reason;
        if (!qel::platform::writeWholeFile(config.portFile.c_str(),
                                           std::as_bytes(std::span(port)), reason)) {
            log.error("the port file " + config.portFile + " cannot be written: " + reason);
            return kExitFailed;
        }
    }
    log.info("server " + config.serverId + " (instance " + server->identity().instance +
             ") listening on " + config.listen + " port " + std::to_string(server->port()) +
             (config.tlsCertificate.empty() ? " without TLS" : " with TLS"));

    // Blocks the main thread until SIGTERM or SIGINT arrives, and returns the signal's name.
    const char* signal = qel::platform::waitForTerminationSignal();
    log.info(std::string(signal) + " received: draining for at most " +
             std::to_string(config.drainSeconds) + " seconds");
    if (!server->drain(std::chrono::seconds(config.drainSeconds))) {
        log.error("a program did not return within the drain time; the server ends without it");
        // _Exit ends the process at once, without destructors or atexit handlers, so the server
        // with its still-running program is not torn down.
        std::_Exit(kExitFailed);
    }
    // The server is destroyed only after a successful drain, before the final log line.
    server.reset();
    log.info("stopped");
    return kExitOk;
}
