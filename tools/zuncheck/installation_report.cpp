/*
 * Builds the text zuncheck prints. Two helpers format module times and the run's start time, one
 * gives the syntax text, and reportText lays out the options, system information, environment
 * variables and module findings in that order. Every formatted piece is appended to a string
 * through one printf-style helper.
 */
#include "installation_report.h"

#include <cinttypes>
#include <cstdio>

namespace qel::zuncheck {

namespace {

// First measures the formatted length with a null buffer. It then grows the string by that length
// plus the terminator snprintf writes, formats in place and trims the terminator. An empty result
// or a format error leaves `out` unchanged.
template <typename... Args>
void append(std::string& out, const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) return;
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(length) + 1);
    std::snprintf(out.data() + start, static_cast<std::size_t>(length) + 1, format, args...);
    out.resize(start + static_cast<std::size_t>(length));
}

}  // namespace

std::string moduleDateText(const std::optional<std::tm>& local) {
    if (!local) return "unknown";
    const int hour = local->tm_hour;
    std::string text;
    append(text, "%02u/%02u/%02u  %02u:%02u%c", unsigned(local->tm_mon + 1), unsigned(local->tm_mday),
           unsigned(local->tm_year + 1900), unsigned(hour > 12 ? hour - 12 : hour),
           unsigned(local->tm_min), hour >= 12 ? 'p' : 'a');
    return text;
}

std::string startTimeText(const std::tm& local) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string text;
    // The double modulo folds any out-of-range weekday or month, negatives included, into its
    // table. For example, tm_mon −1 gives (−1 % 12 + 12) % 12 = 11, which is "Dec". The day is
    // padded to three columns after the month.
    append(text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[(local.tm_wday % 7 + 7) % 7],
           kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_mday, local.tm_hour, local.tm_min,
           local.tm_sec, local.tm_year + 1900);
    return text;
}

std::string syntaxText() {
    return "Syntax:\n"
           "   zuncheck  -b(trieve) - optional, will attempt to load Btrieve modules\n"
           "             -z(olt)    - optional, will attempt to load ZOLT modules\n"
           "             -n(ex)     - optional, will attempt to load NEX modules\n"
           "             -o(racle)  - optional, will attempt to load Oracle modules\n";
}

std::string reportText(const InstallationReport& report) {
    std::string out;
    // the second part names the platform the program was built for
    append(out, "           *** %s%s ***\n", "Tessaly Server for ", "Linux ");
    append(out, "                       %s\n\n", report.startTime.c_str());

    out += " Parameters specified: ";
    const CheckOptions& options = report.options;
    // Options print in this fixed order, whatever their order on the command line. -h alone sets
    // `any` but none of these flags, so the list after the label stays empty.
    if (!options.any) out += "none";
    if (options.zolt) out += "-z(olt) ";
    if (options.nex) out += "-n(ex) ";
    if (options.oracle) out += "-o(racle) ";
    if (options.btrieve) out += "-b(trieve) ";

    out += "\n\n System Information\n";
    append(out, "  * Operating System: %s, Version %s, %s\n", report.systemName.c_str(),
           report.systemVersion.c_str(), report.systemDetail.c_str());
    append(out, "  * Number of Processors: %d\n", report.processors);
    out += "  * Environment Variables: \n";
    for (const VariableValue& variable : report.variables)
        append(out, "     * %-20s = %s\n", variable.name.c_str(),
               variable.value ? variable.value->c_str() : "(null)");

    out += "\n\n Tessaly Server Information\n";
    append(out, "  * %s\n", "Version 4.0");
    append(out, "  * %s\n\n", "Levrin 2");
    out += "  * Executables:            \n\n";
    for (const ModuleFinding& module : report.modules) {
        append(out, "     * %-20s", module.file.c_str());
        // A missing module gets a single line. A found one gets three lines: its path, then its
        // size and date, then its version, each entry followed by a blank line.
        if (!module.path) {
            out += "*** not found ***\n\n";
            continue;
        }
        append(out, "found in %-30s\n", module.path->c_str());
        // PRIu64 is the conversion that matches the std::uint64_t size on any platform.
        append(out, "                           size: %-10" PRIu64 "   date: %s\n", module.size,
               module.date.c_str());
        append(out, "                           %s\n\n", module.version.c_str());
    }
    return out;
}

}  // namespace qel::zuncheck
