// The progress of a long walk over a data file on standard error, as copying tools show
// it: a bar redrawn in place a few times a second on a terminal, or a plain line every few
// seconds into a log. The formatting takes the elapsed time as a value and the display
// takes a clock, so both can be tested without a terminal and without waiting.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "inspection/work_progress.h"

namespace qel::povfs {

using filesys::inspection::WorkProgress;

// "1:05", "12:00:07": minutes and seconds, hours only when there are any.
std::string formatDuration(std::chrono::seconds duration);

// The bar line without the carriage return, e.g.
//  " 42% [############--------------------]   12345 records  3086/s  0:04 elapsed  0:06 left"
// With an unknown total (0) the percentage, the bar and the time left are left out;
// before any time has passed the rate and the time left are shown as "--".
std::string formatProgressBar(const WorkProgress& progress, std::chrono::milliseconds elapsed);

// The same facts as one plain line for a log: "42% done, 12345 records, 3086 records/s,
// 0:04 elapsed, 0:06 left".
std::string formatProgressLine(const WorkProgress& progress, std::chrono::milliseconds elapsed);

class ProgressDisplay {
  public:
    enum class Style {
        kNone,      // nothing is shown
        kBar,       // redrawn in place (a terminal)
        kLines,     // one line at a time (forced into a file or a pipe)
    };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ProgressDisplay(std::FILE* out, Style style, Clock clock = std::chrono::steady_clock::now);

    // Shows `progress` when enough time has passed since the last time it showed any.
    void update(const WorkProgress& progress);
    // Ends the display: a bar is wiped from its line, a line display writes its last line
    // when it has written any before. Later updates show nothing.
    void finish();

    // What the walks of the library call.
    filesys::inspection::ProgressReporter reporter();

  private:
    std::FILE* out_;
    Style style_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_{};
    bool shownAny_ = false;
    bool finished_ = false;
    WorkProgress last_;
};

// How often each style redraws.
inline constexpr std::chrono::milliseconds kBarInterval{200};
inline constexpr std::chrono::milliseconds kLineInterval{5000};

}  // namespace qel::povfs
