// Local time and the process and thread ids that prefix trace lines.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace qel::platform {

std::uint32_t currentProcessId();
std::uint32_t currentThreadId();
// The local broken-down time of `when` (now when omitted); all zeros when it cannot be
// converted.
std::tm localTime(std::time_t when = std::time(nullptr));
// The local broken-down time of `when`, or nothing when it falls outside what the C
// library can convert (a year beyond the range of int).
std::optional<std::tm> localTimeIfConvertible(std::time_t when);

}  // namespace qel::platform
