#include "trace_lines.h"

#include <cstdarg>
#include <cstdio>

#include "qel40api.h"
#include "trace_writer.h"

namespace qel::api {

bool traceInfoEnabled() {
    return traceSettings().level >= 2;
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
