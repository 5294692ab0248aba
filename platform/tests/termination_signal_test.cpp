#include "platform/termination_signal.h"

#include <pthread.h>
#include <signal.h>

#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The signal goes to one thread that blocks it, so the rest of the test program is not
// touched: it stays pending there until the wait takes it.
TEST(TerminationSignal, TheWaitTakesTheBlockedSignal) {
    std::promise<pthread_t> blocked;
    std::promise<std::string> taken;
    std::thread waiter([&] {
        qel::platform::blockTerminationSignals();
        blocked.set_value(::pthread_self());
        taken.set_value(qel::platform::waitForTerminationSignal());
    });
    ASSERT_EQ(::pthread_kill(blocked.get_future().get(), SIGINT), 0);
    EXPECT_EQ(taken.get_future().get(), "SIGINT");
    waiter.join();
}

}  // namespace
