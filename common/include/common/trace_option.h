// The trace option (QELTROPT) as written. The call API library and the conversion
// driver read the same value with their own meaning: the library takes its number
// (like atoi, kept to 16 bits, 1 when unset or empty), the driver its first character.
#pragma once

#include <cstdint>

namespace qel::common {

inline constexpr const char* kTraceOptionVariable = "QELTROPT";

struct TraceOption {
    // Leading blanks, an optional sign and decimal digits, wrapped to 16 bits like a
    // 16-bit store; 0 for text that is no number, 1 when the value is unset or empty.
    std::int16_t level = 1;
    // The first character when it is a decimal digit, else -1 (also when unset or empty).
    int leadingDigit = -1;
};

// Reads `value` (may be null: the variable is not set).
TraceOption parseTraceOption(const char* value) noexcept;

// Reads the variable from the environment.
TraceOption traceOptionFromEnvironment() noexcept;

}  // namespace qel::common
