/*
 * Turns a WorkProgress and the time since the start into a progress line: a bar redrawn in place
 * on a terminal, or plain lines otherwise. ProgressDisplay takes its times from an injected clock,
 * shows an update only once an interval has passed since the last one shown, keeps the latest
 * figures for finish, and ignores updates after finish. Its reporter captures the display itself,
 * so the display must outlive every use of it.
 */
#include "progress_bar.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <optional>

namespace qel::povfs {

namespace {

constexpr std::size_t kBarWidth = 30;

struct Figures {
    std::optional<unsigned> percent;   // known total only
    std::optional<std::uint64_t> rate; // records a second, once time has passed
    std::optional<std::chrono::seconds> left;
};

Figures figuresOf(const WorkProgress& progress, std::chrono::milliseconds elapsed) {
    Figures figures;
    const double seconds = static_cast<double>(elapsed.count()) / 1000.0;
    // Percent and time left need a known total; done is clamped to it. With done 250 of 1000 after
    // 10 s: 25 percent, and 10 × 750 / 250 = 30 s left, rounded to the nearest second.
    if (progress.total > 0) {
        const std::uint64_t done = std::min(progress.done, progress.total);
        figures.percent = static_cast<unsigned>(done * 100 / progress.total);
        if (done > 0 && seconds > 0) {
            const double remaining = seconds * static_cast<double>(progress.total - done) /
                                     static_cast<double>(done);
            figures.left = std::chrono::seconds(static_cast<std::int64_t>(remaining + 0.5));
        }
    }
    // The rate counts records, not the units of done: 5000 records in 2.5 s give 2000/s. At 0 ms
    // it stays unknown.
    if (seconds > 0)
        figures.rate = static_cast<std::uint64_t>(static_cast<double>(progress.records) / seconds);
    return figures;
}

// duration_cast truncates, so 1999 ms shows as 1 s.
std::chrono::seconds wholeSeconds(std::chrono::milliseconds elapsed) {
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed);
}

}  // namespace

std::string formatDuration(std::chrono::seconds duration) {
    // Negative durations show as 0:00; 3725 s gives 1:02:05 and 125 s gives 2:05, so hours appear
    // only from one hour up.
    const std::int64_t total = std::max<std::int64_t>(duration.count(), 0);
    char text[48];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", total / 3600,
                      static_cast<int>(total / 60 % 60), static_cast<int>(total % 60));
    else
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(total / 60),
                      static_cast<int>(total % 60));
    return text;
}

std::string formatProgressBar(const WorkProgress& progress, std::chrono::milliseconds elapsed) {
    const Figures figures = figuresOf(progress, elapsed);
    std::string line;
    char part[64];
    if (figures.percent) {
        std::snprintf(part, sizeof part, "%3u%% [", *figures.percent);
        line += part;
        // 25 percent fills 25 × 30 / 100 = 7 of the 30 cells, the integer division rounding down.
        const std::size_t filled = *figures.percent * kBarWidth / 100;
        line.append(filled, '#');
        line.append(kBarWidth - filled, '-');
        line += "] ";
    }
    std::snprintf(part, sizeof part, "%7" PRIu64 " records  ", progress.records);
    line += part;
    line += figures.rate ? std::to_string(*figures.rate) + "/s" : std::string("--/s");
    line += "  " + formatDuration(wholeSeconds(elapsed)) + " elapsed";
    if (figures.percent)
        line += "  " + (figures.left ? formatDuration(*figures.left) : std::string("--")) + " left";
    return line;
}

std::string formatProgressLine(const WorkProgress& progress, std::chrono::milliseconds elapsed) {
    const Figures figures = figuresOf(progress, elapsed);
    std::string line;
    if (figures.percent) line += std::to_string(*figures.percent) + "% done, ";
    line += std::to_string(progress.records) + " records, ";
    line += (figures.rate ? std::to_string(*figures.rate) : std::string("--")) + " records/s, ";
    line += formatDuration(wholeSeconds(elapsed)) + " elapsed";
    if (figures.percent)
        line += ", " + (figures.left ? formatDuration(*figures.left) : std::string("--")) + " left";
    return line;
}

ProgressDisplay::ProgressDisplay(std::FILE* out, Style style, Clock clock)
    : out_(out), style_(style), clock_(std::move(clock)), start_(clock_()) {}

void ProgressDisplay::update(const WorkProgress& progress) {
    if (style_ == Style::kNone || finished_) return;
    // The figures are stored even when not shown, so finish reports the latest state rather than
    // the last one drawn.
    last_ = progress;
    const auto now = clock_();
    const auto interval = style_ == Style::kBar ? kBarInterval : kLineInterval;
    // The first line waits one interval too: a short walk shows nothing at all.
    const auto since = shownAny_ ? lastShown_ : start_;
    if (now - since < interval) return;
    lastShown_ = now;
    shownAny_ = true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
    // \r returns to the start of the line and ESC [K erases whatever a longer earlier bar left
    // behind.
    if (style_ == Style::kBar)
        std::fprintf(out_, "\r%s\033[K", formatProgressBar(progress, elapsed).c_str());
    else
        std::fprintf(out_, "povfs: %s\n", formatProgressLine(progress, elapsed).c_str());
    std::fflush(out_);
}

void ProgressDisplay::finish() {
    if (finished_) return;
    finished_ = true;
    // Nothing was drawn, so there is nothing to clear or conclude.
    if (!shownAny_) return;
    if (style_ == Style::kBar) {
        // The bar's line is erased so that messages after it start on a clean line.
        std::fputs("\r\033[K", out_);
    } else if (style_ == Style::kLines) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - start_);
        std::fprintf(out_, "povfs: %s\n", formatProgressLine(last_, elapsed).c_str());
    }
    std::fflush(out_);
}

filesys::inspection::ProgressReporter ProgressDisplay::reporter() {
    // An empty reporter lets callers that test it skip reporting altogether.
    if (style_ == Style::kNone) return {};
    return [this](const WorkProgress& progress) { update(progress); };
}

}  // namespace qel::povfs
