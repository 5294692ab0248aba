// The local wall-clock time with milliseconds, for the prefix of trace lines.
#pragma once

#include <ctime>

namespace qel::platform {

struct LocalTimestamp {
    std::tm time{};             // local broken-down time
    unsigned milliseconds = 0;  // 0..999
};

LocalTimestamp localNow();

}  // namespace qel::platform
