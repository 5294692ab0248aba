/*
 * Returns the current wall-clock time broken down into local time, with the sub-second part
 * truncated to whole milliseconds, 0 to 999.
 */
#include "platform/local_clock.h"

namespace qel::platform {

LocalTimestamp localNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    LocalTimestamp result;
    ::localtime_r(&now.tv_sec, &result.time);
    result.milliseconds = static_cast<unsigned>(now.tv_nsec / 1'000'000);
    return result;
}

}  // namespace qel::platform
