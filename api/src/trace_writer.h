// The library's side of the trace facility: the settings read once per process and
// the helpers the entries use to write entry, exit and information lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel40api.h"

namespace qel::api {

struct TraceSettings {
    int16_t level = 1;                  // 0 or less nothing, 1 errors, 2+ all, 3 raw too
    std::string file = "qeltrace.out";  // name as given, relative to the current directory
};

// The settings, read from QELTROPT and QELTROUT at the first use in the process.
const TraceSettings& traceSettings();
// Forgets the settings so that the next line reads the environment again (tests).
void forgetTraceSettings();

// Whether a line of `type` reaches the trace file at the current level.
bool traceWrites(uint32_t type);

// The line prefix "<Mon dd hh:mm:ss.mmm>[pppp:tttt] " for the current moment.
std::string traceLinePrefix();

// trace() with a C++ string. Tracing never fails the caller: nothing is thrown.
void traceText(uint32_t type, std::string_view text) noexcept;
// `text` followed by the handle in hexadecimal.
void traceWithHandle(uint32_t type, std::string_view text, const void* handle) noexcept;
// The entry and exit lines of an entry that names a session: "<name> with session
// handle: <hex>".
void traceSessionEntry(std::string_view name, const SessionBlock* session) noexcept;
void traceSessionExit(std::string_view name, const SessionBlock* session) noexcept;
// The session handle as the trace shows it (lower-case hexadecimal).
std::string handleText(const void* handle);

}  // namespace qel::api
