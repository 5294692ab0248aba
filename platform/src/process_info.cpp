/*
 * Reports the process id and kernel thread id as 32-bit values and converts a time to local
 * calendar fields.
 */
#include "platform/process_info.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace qel::platform {

std::uint32_t currentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t currentThreadId() {
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

std::tm localTime(std::time_t when) {
    // A time that cannot be converted yields a value-initialised tm instead of no value.
    return localTimeIfConvertible(when).value_or(std::tm{});
}

std::optional<std::tm> localTimeIfConvertible(std::time_t when) {
    std::tm result{};
    if (::localtime_r(&when, &result) == nullptr) return std::nullopt;
    return result;
}

}  // namespace qel::platform
