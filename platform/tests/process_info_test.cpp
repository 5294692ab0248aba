#include "platform/process_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace qel::platform {

TEST(ProcessInfo, IdsAreThoseOfTheCallingProcessAndThread) {
    EXPECT_EQ(currentProcessId(), static_cast<std::uint32_t>(getpid()));
    // The main thread's id is the process id; another thread has its own.
    EXPECT_EQ(currentThreadId(), currentProcessId());
    std::uint32_t other = 0;
    std::thread([&] { other = currentThreadId(); }).join();
    EXPECT_NE(other, currentProcessId());
}

TEST(ProcessInfo, LocalTimeBreaksDownTheGivenInstant) {
    setenv("TZ", "UTC", 1);
    tzset();
    std::tm t = localTime(86400 * 366);  // 1971-01-02 00:00:00 UTC
    EXPECT_EQ(t.tm_year, 71);
    EXPECT_EQ(t.tm_mon, 0);
    EXPECT_EQ(t.tm_mday, 2);
    EXPECT_EQ(t.tm_hour, 0);
}

}  // namespace qel::platform
