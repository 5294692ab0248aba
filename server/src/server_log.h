// The server's log: one line a event on stderr (or a stream the tests give), with a level
// ("qelserver: info: session 12 opened from ipv4:127.0.0.1:53311"). Parameter data never
// goes into the log.
#pragma once

#include <iosfwd>
#include <mutex>
#include <optional>
#include <string_view>

namespace qel::server {

enum class LogLevel { kError, kWarning, kInfo, kDebug };

// "error", "warning", "info" or "debug".
std::optional<LogLevel> parseLogLevel(std::string_view name);

class ServerLog {
public:
    explicit ServerLog(LogLevel level);  // to stderr
    ServerLog(LogLevel level, std::ostream& out);

    bool shows(LogLevel level) const { return level <= level_; }
    void write(LogLevel level, std::string_view text);
    void error(std::string_view text) { write(LogLevel::kError, text); }
    void warning(std::string_view text) { write(LogLevel::kWarning, text); }
    void info(std::string_view text) { write(LogLevel::kInfo, text); }
    void debug(std::string_view text) { write(LogLevel::kDebug, text); }

private:
    LogLevel level_;
    std::ostream& out_;
    std::mutex mutex_;  // sessions log from their own threads; lines never mix
};

}  // namespace qel::server
