// Local time and the process and thread ids that prefix trace lines.
#pragma once

#include <cstdint>
#include <ctime>

namespace qel::platform {

std::uint32_t currentProcessId();
std::uint32_t currentThreadId();
// The local broken-down time of `when` (now when omitted).
std::tm localTime(std::time_t when = std::time(nullptr));

}  // namespace qel::platform
