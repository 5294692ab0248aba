#include "trace_lines.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "qel40api.h"
#include "trace_writer.h"

namespace qel::api {

bool traceInfoEnabled() {
    return traceWrites(TRACE_INFO);
}

void traceLine(uint32_t type, const char* format, ...) {
    if (!traceWrites(type)) return;  // the writer's own rule: no text for a dropped line
    char text[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length >= static_cast<int>(sizeof text)) {
        // A long name (a deep table path) is written whole, not cut at the buffer's end.
        std::string longText(static_cast<std::size_t>(length), '\0');
        std::vsnprintf(longText.data(), longText.size() + 1, format, again);
        va_end(again);
        trace(type, longText.c_str());
        return;
    }
    va_end(again);
    trace(type, text);
}

}  // namespace qel::api
