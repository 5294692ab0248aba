/*
 * Turns log levels into their lowercase names and back, and writes each shown message as one
 * "qelserver: level: text" line. The level check and the formatting both run before the lock is
 * taken, so the mutex guards only the stream write.
 */
#include "server_log.h"

#include <iostream>
#include <string>

namespace qel::server {

namespace {

std::string_view levelName(LogLevel level) {
    switch (level) {
        case LogLevel::kError:
            return "error";
        case LogLevel::kWarning:
            return "warning";
        case LogLevel::kInfo:
            return "info";
        case LogLevel::kDebug:
            return "debug";
    }
    // Reached only for a value outside the four enumerators; it falls back to "info".
    return "info";
}

}  // namespace

std::optional<LogLevel> parseLogLevel(std::string_view name) {
    // The match is exact and case-sensitive, so "Info" or " debug" gives nullopt.
    for (LogLevel level : {LogLevel::kError, LogLevel::kWarning, LogLevel::kInfo, LogLevel::kDebug})
        if (name == levelName(level)) return level;
    return std::nullopt;
}

ServerLog::ServerLog(LogLevel level) : ServerLog(level, std::cerr) {}

ServerLog::ServerLog(LogLevel level, std::ostream& out) : level_(level), out_(out) {}

void ServerLog::write(LogLevel level, std::string_view text) {
    if (!shows(level)) return;
    std::string line = "qelserver: ";
    line.append(levelName(level)).append(": ").append(text).push_back('\n');
    const std::lock_guard lock(mutex_);
    out_ << line << std::flush;
}

}  // namespace qel::server
