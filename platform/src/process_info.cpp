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
    std::tm result{};
    ::localtime_r(&when, &result);
    return result;
}

}  // namespace qel::platform
