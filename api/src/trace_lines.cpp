#include "trace_lines.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "qel40api.h"

namespace qel::api {

namespace {

// The level as the trace writer reads it: QELTROPT through atoi, kept in 16 bits, "1"
// when unset or empty. Read once; the trace writer also reads it only once.
int16_t readTraceLevel() {
    const char* value = std::getenv("QELTROPT");
    if (value == nullptr || *value == '\0') return 1;
    return static_cast<int16_t>(std::atoi(value));
}

}  // namespace

bool traceInfoEnabled() {
    static const bool enabled = readTraceLevel() >= 2;
    return enabled;
}

void traceLine(uint32_t type, const char* format, ...) {
    if (type != TRACE_ERROR && !traceInfoEnabled()) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    trace(type, text);
}

}  // namespace qel::api
