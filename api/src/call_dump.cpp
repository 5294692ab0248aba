/*
 * Writes call data for diagnosis: the linkage of a call as trace lines, and blocks of parameter
 * descriptions and values in hex to the dump file. Both paths share linkageLines, so the trace and
 * the dump show the same ten name='value' lines. dumpCallData builds a whole block in memory and
 * appends it in one write, framed by separator lines.
 */
#include "call_dump.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/log_file.h"
#include "session.h"
#include "trace_lines.h"

namespace qel::api {

namespace {

constexpr std::size_t kDescriptionSearchLimit = 1000;
constexpr const char* kSeparator = "=====================================\n";

template <std::size_t Width>
std::string_view fieldText(const char (&field)[Width]) {
    // strnlen stops at Width, so a full field with no NUL is shown whole: a char[8] holding
    // "ABCDEFGH" gives all eight characters.
    return {field, strnlen(field, Width)};
}

// The ten linkage lines, each ending in a line feed.
std::string linkageLines(const LinkageEntry& linkage) {
    std::string text;
    auto number = [&text](const char* name, int32_t value) {
        char line[64];
        // The value is made unsigned before printing, so a negative field such as -1 shows as
        // 4294967295.
        std::snprintf(line, sizeof line, "%s='%lu'\n", name,
                      static_cast<unsigned long>(static_cast<uint32_t>(value)));
        text += line;
    };
    auto field = [&text](const char* name, std::string_view value) {
        text.append(name).append("='").append(value).append("'\n");
    };
    number("Protocol", linkage.Protocol);
    number("LuwType", linkage.LuwType);
    number("AppType", linkage.AppType);
    number("Parmform", linkage.Parmform);
    field("ConversionTable", fieldText(linkage.ConversionTable));
    field("Location", fieldText(linkage.Location));
    field("ServerId", fieldText(linkage.ServerId));
    field("LinkageTableName", fieldText(linkage.LinkageTableName));
    field("Library", fieldText(linkage.Library));
    field("ExtName", fieldText(linkage.ExtName));
    return text;
}

void appendHexBytes(std::string& text, const unsigned char* bytes, std::size_t count) {
    char hex[4];
    for (std::size_t i = 0; i < count; ++i) {
        // "%x" gives one or two digits with no leading zero (byte 0x0A becomes "a"), so hex[4]
        // always holds it with its NUL.
        const int n = std::snprintf(hex, sizeof hex, "%x", bytes[i]);
        text.append(hex, static_cast<std::size_t>(n)).push_back(',');
    }
}

}  // namespace

void traceLinkage(const LinkageEntry* linkage) {
    if (linkage == nullptr || !traceInfoEnabled()) return;
    const std::string lines = linkageLines(*linkage);
    std::size_t start = 0;
    while (start < lines.size()) {
        // Every line from linkageLines ends in a line feed, so find always succeeds, and each
        // traced piece keeps its own line feed.
        const std::size_t end = lines.find('\n', start) + 1;
        trace(TRACE_INFO, lines.substr(start, end - start).c_str());
        start = end;
    }
}

void dumpCallData(const char* name, int32_t count, void** data, ParmDescriptionByte** descriptions,
                  const LinkageEntry* linkage, const char* title, int32_t kind) {
    const bool withData = dumpDataOn();
    const bool withConv = dumpConvOn();
    if (!withData && !withConv) return;

    std::string text = kSeparator;
    text.append(title).push_back('\n');
    // The name line depends on both the switch and the kind: the table name appears only in
    // conversion-before blocks when conversion dumping is on.
    if (withConv && kind == DUMP_CONV_BEFORE)
        text.append("ConversionTable='").append(name).append("'\n");
    if (withData && kind == DUMP_CALL_BEFORE) {
        text.append("Applname='").append(name).append("'\n");
        if (linkage != nullptr) text += linkageLines(*linkage);
    }
    for (int32_t i = 0; i < count; ++i) {
        const ParmDescriptionByte* description = descriptions[i];
        char line[32];
        // After-call blocks skip the descriptions but still use each one below to size its
        // parameter.
        if (kind != DUMP_AFTER) {
            std::snprintf(line, sizeof line, "Description #%i\n", i);
            text += line;
            // The description is dumped up to and including its 0xFF end byte, searched within
            // 1000 bytes; when none is found, only the header and an empty line appear.
            const void* end = std::memchr(description, 0xFF, kDescriptionSearchLimit);
            if (end != nullptr)
                appendHexBytes(
                    text, description,
                    static_cast<std::size_t>(static_cast<const unsigned char*>(end) - description) +
                        1);
            text.push_back('\n');
        }
        std::snprintf(line, sizeof line, "Parameter #%i\n", i);
        text += line;
        // The parameter's byte count comes from its description, not from the data.
        appendHexBytes(text, static_cast<const unsigned char*>(data[i]), getSize(description));
        text.push_back('\n');
    }
    text += kSeparator;

    // A dump file that cannot be written is ignored, like the trace.
    platform::LogFile(kDumpFileName).append(text);
}

}  // namespace qel::api
