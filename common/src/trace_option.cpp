/*
 * Parses the trace option text into a 16-bit level and its leading digit;
 * traceOptionFromEnvironment feeds it the QELTROPT value.
 */
#include "common/trace_option.h"

#include <cctype>
#include <cstdlib>

namespace qel::common {

TraceOption parseTraceOption(const char* value) noexcept {
    TraceOption option;
    if (value == nullptr || *value == '\0') return option;
    // Taken before blanks are skipped, so "  3" has no leading digit.
    if (*value >= '0' && *value <= '9') option.leadingDigit = *value - '0';
    const auto* p = reinterpret_cast<const unsigned char*>(value);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::uint16_t result = 0;  // wraps like the 16-bit store of the value
    for (; *p >= '0' && *p <= '9'; ++p) result = static_cast<std::uint16_t>(result * 10 + (*p - '0'));
    // "-1" gives 0u - 1 = 65535, stored as -1.
    if (negative) result = static_cast<std::uint16_t>(0u - result);
    option.level = static_cast<std::int16_t>(result);
    return option;
}

TraceOption traceOptionFromEnvironment() noexcept {
    return parseTraceOption(std::getenv(kTraceOptionVariable));
}

}  // namespace qel::common
