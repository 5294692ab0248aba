// Trace file writer: one line per call, the file opened for appending and closed again
// so that every line reaches the file system before the call returns.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/trace_option.h"
#include "error_record.h"
#include "platform/export.h"
#include "platform/local_clock.h"
#include "platform/process_info.h"
#include "platform/log_file.h"
#include "trace_writer.h"

namespace qel::api {

namespace {

// The settings live in this function-local static. They stay empty until traceSettings fills them,
// and forgetTraceSettings empties them again.
std::optional<TraceSettings>& settingsSlot() {
    static std::optional<TraceSettings> settings;
    return settings;
}

void appendToFile(const std::string& file, const std::string& line) {
    // An unusable trace file is ignored.
    platform::LogFile(file).append(line);
}

// A newline is added only when the text holds none anywhere. So "a\nb" is written without a
// trailing newline.
std::string lineFor(std::string_view marker, std::string_view text, bool prefixed) {
    std::string line;
    line.reserve(48 + marker.size() + text.size());
    if (prefixed) line += traceLinePrefix();
    line += marker;
    line += text;
    if (text.find('\n') == std::string_view::npos) line += '\n';
    return line;
}

}  // namespace

// The environment is read only while the slot is empty. An unset or empty QELTROUT keeps the
// default file name.
const TraceSettings& traceSettings() {
    auto& slot = settingsSlot();
    if (!slot) {
        TraceSettings settings;
        settings.level = common::traceOptionFromEnvironment().level;
        const char* file = std::getenv("QELTROUT");
        if (file != nullptr && *file != '\0') settings.file = file;
        slot = std::move(settings);
    }
    return *slot;
}

void forgetTraceSettings() {
    settingsSlot().reset();
}

std::string traceLinePrefix() {
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const platform::LocalTimestamp now = platform::localNow();
    // A month outside 0 to 11 is shown as "Jan", so the index into kMonths stays in range.
    const int month = now.time.tm_mon >= 0 && now.time.tm_mon < 12 ? now.time.tm_mon : 0;
    char prefix[96];
    // Example: "<Mar 05 14:07:09.042>[1234:0042] ".
    std::snprintf(prefix, sizeof prefix, "<%s %02d %02d:%02d:%02d.%03u>[%04u:%04u] ",
                  kMonths[static_cast<std::size_t>(month)], now.time.tm_mday, now.time.tm_hour,
                  now.time.tm_min, now.time.tm_sec, now.milliseconds, platform::currentProcessId(),
                  platform::currentThreadId());
    return prefix;
}

// A level of 0 or less writes nothing, and level 1 writes only errors. At 2 and above every type
// except raw is written; raw needs exactly 3. So level 4 drops raw lines.
bool traceWrites(uint32_t type) {
    const int16_t level = traceSettings().level;
    if (level < 2) return level == 1 && type == TRACE_ERROR;
    return type != TRACE_RAW || level == 3;
}

namespace {

// Entry and exit lines get "->" and "<-" after the prefix. Raw lines get no prefix at all. An
// unknown type reaches the file, with a warning marker, only at level 2 or above.
void writeLine(uint32_t type, std::string_view text) {
    if (!traceWrites(type)) return;
    const TraceSettings& settings = traceSettings();
    switch (type) {
        case TRACE_ENTRY:
            appendToFile(settings.file, lineFor("->", text, true));
            break;
        case TRACE_EXIT:
            appendToFile(settings.file, lineFor("<-", text, true));
            break;
        case TRACE_ERROR:
        case TRACE_INFO:
        case 6:
            appendToFile(settings.file, lineFor({}, text, true));
            break;
        case TRACE_RAW:
            appendToFile(settings.file, lineFor({}, text, false));
            break;
        default:
            appendToFile(settings.file, lineFor("*** UNKNOWN TRACE FLAG: ", text, true));
            break;
    }
}

}  // namespace

// Any exception, such as failed storage while building the line, is swallowed, because the
// function is noexcept.
void traceText(uint32_t type, std::string_view text) noexcept {
    try {
        writeLine(type, text);
    } catch (...) {
        // out of storage: the line is lost, the call goes on
    }
}

void traceWithHandle(uint32_t type, std::string_view text, const void* handle) noexcept {
    try {
        if (!traceWrites(type)) return;  // no text is built for a line not written
        // The handle follows the text with no separator added.
        writeLine(type, std::string(text) + handleText(handle));
    } catch (...) {
    }
}

std::string handleText(const void* handle) {
    char text[24];
    // Lower-case hexadecimal without a "0x" prefix, so a null handle shows as "0".
    std::snprintf(text, sizeof text, "%jx",
                  static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(handle)));
    return text;
}

void traceSessionEntry(std::string_view name, const SessionBlock* session) noexcept {
    try {
        if (!traceWrites(TRACE_ENTRY)) return;  // no text is built for a line not written
        writeLine(TRACE_ENTRY, std::string(name) + " with session handle: " + handleText(session));
    } catch (...) {
    }
}

void traceSessionExit(std::string_view name, const SessionBlock* session) noexcept {
    try {
        if (!traceWrites(TRACE_EXIT)) return;  // no text is built for a line not written
        writeLine(TRACE_EXIT, std::string(name) + " with session handle: " + handleText(session));
    } catch (...) {
    }
}

}  // namespace qel::api

using namespace qel::api;

extern "C" {

// A null text writes nothing.
QEL_EXPORT void trace(uint32_t type, const char* text) {
    if (text != nullptr) traceText(type, text);
}

QEL_EXPORT void traceError(Cmcomp* err) {
    if (err == nullptr) return;
    char line[1024];
    const int head = std::snprintf(
        line, sizeof line, "ERROR REASON CODE: %d, Message: ", static_cast<int>(err->reasonCode));
    // A failed snprintf counts as an empty head, so the message starts at the buffer's beginning.
    const std::size_t used = head > 0 ? static_cast<std::size_t>(head) : 0;
    int32_t room = static_cast<int32_t>(sizeof line - used);
    // On QEL_RC_ERROR the message part is cut back, leaving the head alone.
    if (CMGETERROR(err, &room, line + used) == QEL_RC_ERROR) line[used] = '\0';
    trace(TRACE_ERROR, line);
}

QEL_EXPORT void traceCmComp(const Cmcomp* err, char* out) {
    if (err == nullptr || out == nullptr) return;
    try {
        const std::string text = formatCmcomp(*err);
        // The whole text and its NUL are copied. The caller's buffer must hold them, since no
        // length is passed in.
        std::memcpy(out, text.c_str(), text.size() + 1);
    } catch (...) {
        *out = '\0';
    }
}

// Writes one empty information line, then one line per byte in unpadded hexadecimal (0x0A shows as
// "a"). A null pointer or a length of 0 or less writes only the empty line.
QEL_EXPORT void QELDump(int32_t length, const void* data) {
    // drivers may dump whole buffers on every call: a dropped dump formats nothing
    if (!traceWrites(TRACE_INFO)) return;
    trace(TRACE_INFO, "");
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int32_t i = 0; i < length && bytes != nullptr; ++i) {
        char text[4];
        std::snprintf(text, sizeof text, "%x", bytes[i]);
        trace(TRACE_INFO, text);
    }
}

}  // extern "C"
