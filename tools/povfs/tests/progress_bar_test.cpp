// The progress display with an injected clock: what a bar and a log line say, when they
// are drawn, and that a finished display leaves a terminal line clean.
#include "progress_bar.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

namespace qel::povfs {
namespace {

using namespace std::chrono_literals;
using filesys::inspection::WorkProgress;

// Seconds are padded to two digits, and minutes are not. Hours appear only from one hour on: 43207
// s is 12 h 0 min 7 s, giving "12:00:07". Negative durations clamp to "0:00".
TEST(ProgressFormat, Durations) {
    EXPECT_EQ(formatDuration(0s), "0:00");
    EXPECT_EQ(formatDuration(65s), "1:05");
    EXPECT_EQ(formatDuration(3599s), "59:59");
    EXPECT_EQ(formatDuration(43207s), "12:00:07");
    EXPECT_EQ(formatDuration(-3s), "0:00");
}

// The bar has 30 cells, so 40% fills 12 of them. The record count is right-aligned in 7 columns.
TEST(ProgressFormat, BarShowsShareRateAndTimeLeft) {
    // 40% of the bytes in 4 s: 6 s left; 12000 records in 4 s: 3000 a second.
    EXPECT_EQ(formatProgressBar({400, 1000, 12000}, 4000ms),
              " 40% [############------------------]   12000 records  3000/s  0:04 elapsed"
              "  0:06 left");
    // The rate is truncated: 5 records in 2.5 s shows as 2/s. Elapsed time drops the half second,
    // giving 0:02.
    EXPECT_EQ(formatProgressBar({1000, 1000, 5}, 2500ms),
              "100% [##############################]       5 records  2/s  0:02 elapsed  0:00 left");
    // Done beyond the total (a file that grew) stays at 100%.
    EXPECT_EQ(formatProgressBar({1500, 1000, 5}, 1000ms).substr(0, 5), "100% ");
}

TEST(ProgressFormat, UnknownTotalAndNoTimeYet) {
    // With a total of 0, the share, bar and time-left fields are all dropped. The rate still comes
    // from the records: 10 in 2 s is 5/s.
    EXPECT_EQ(formatProgressBar({400, 0, 10}, 2000ms), "     10 records  5/s  0:02 elapsed");
    // At zero elapsed time neither rate nor time left can be derived, so both show "--".
    EXPECT_EQ(formatProgressBar({0, 1000, 0}, 0ms),
              "  0% [------------------------------]       0 records  --/s  0:00 elapsed  -- left");
    // 250 of 1000 is 25%, and 30 records in 10 s is 3 a second. Time left is 10 s × 750 / 250 = 30
    // s.
    EXPECT_EQ(formatProgressLine({250, 1000, 30}, 10000ms),
              "25% done, 30 records, 3 records/s, 0:10 elapsed, 0:30 left");
    EXPECT_EQ(formatProgressLine({250, 0, 30}, 0ms), "30 records, -- records/s, 0:00 elapsed");
}

// The display writes into a memory stream. Its clock returns `now`, which each test advances by
// hand, so every drawing decision is deterministic.
class ProgressDisplayTest : public ::testing::Test {
  protected:
    void SetUp() override { out = ::open_memstream(&buffer, &size); }
    // The stream is closed before its buffer is freed, because open_memstream may still reallocate
    // the buffer until fclose.
    void TearDown() override {
        if (out) std::fclose(out);
        std::free(buffer);
    }
    std::string written() {
        // Flushing updates `buffer` and `size` to cover everything the display has written so far.
        std::fflush(out);
        return std::string(buffer, size);
    }
    ProgressDisplay::Clock clock() {
        // The lambda captures `this`, so the display sees every later change to `now` rather than
        // a copy.
        return [this] { return std::chrono::steady_clock::time_point(now); };
    }

    std::FILE* out = nullptr;
    char* buffer = nullptr;
    std::size_t size = 0;
    // Elapsed times in the expected strings are differences from this start, so its value only
    // needs to be nonzero.
    std::chrono::milliseconds now{1000000};
};

// Each drawing starts with a carriage return and ends with the erase-to-end-of-line sequence,
// overwriting the previous one. The drawings come at 200 ms and 400 ms, while 300 ms is skipped,
// so at least 200 ms must pass between them.
TEST_F(ProgressDisplayTest, BarIsRedrawnInPlaceAtMostFiveTimesASecondAndWipedAtTheEnd) {
    ProgressDisplay display(out, ProgressDisplay::Style::kBar, clock());
    const auto report = display.reporter();
    report({1, 10, 1});  // at once: a short walk shows nothing
    EXPECT_EQ(written(), "");
    now += 200ms;
    report({2, 10, 2});
    const std::string first = written();
    EXPECT_EQ(first, "\r" + formatProgressBar({2, 10, 2}, 200ms) + "\033[K");
    now += 100ms;
    report({3, 10, 3});  // too soon after the last drawing
    EXPECT_EQ(written(), first);
    now += 100ms;
    report({4, 10, 4});
    EXPECT_EQ(written(), first + "\r" + formatProgressBar({4, 10, 4}, 400ms) + "\033[K");
    display.finish();
    // Finishing leaves the cursor at the start of an emptied line.
    EXPECT_EQ(written().substr(written().size() - 4), "\r\033[K");
    const std::size_t finished = written().size();
    now += 1s;
    report({5, 10, 5});
    // Once the display is finished, further reports write nothing, even after the interval has
    // passed.
    EXPECT_EQ(written().size(), finished);
}

// The first line comes at 5 s. The update at 6 s is held back, and finish prints that last state
// with the finish-time elapsed of 7 s. Every line carries the "povfs: " prefix.
TEST_F(ProgressDisplayTest, LinesForALogAndTheLastOneAtTheEnd) {
    ProgressDisplay display(out, ProgressDisplay::Style::kLines, clock());
    now += 5s;
    display.update({10, 100, 50});
    now += 1s;
    display.update({20, 100, 60});  // within the interval: no line
    now += 1s;
    display.finish();
    EXPECT_EQ(written(), "povfs: " + formatProgressLine({10, 100, 50}, 5000ms) + "\n" +
                             "povfs: " + formatProgressLine({20, 100, 60}, 7000ms) + "\n");
}

// A lines display that gets its update and finish at zero elapsed time writes nothing.
TEST_F(ProgressDisplayTest, ShortWalkAndNoneStyleWriteNothing) {
    ProgressDisplay lines(out, ProgressDisplay::Style::kLines, clock());
    lines.update({10, 100, 1});
    lines.finish();
    ProgressDisplay none(out, ProgressDisplay::Style::kNone, clock());
    // For kNone the reporter is an empty callable, so callers can skip reporting altogether.
    EXPECT_FALSE(none.reporter());
    now += 1h;
    none.update({10, 100, 1});
    none.finish();
    EXPECT_EQ(written(), "");
}

}  // namespace
}  // namespace qel::povfs
