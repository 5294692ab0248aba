// The installation report: what was found, and the text zuncheck prints.
#pragma once

#include <ctime>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check_options.h"

namespace qel::zuncheck {

struct ModuleFinding {
    std::string file;
    std::optional<std::string> path;  // where it was found; nothing when not found
    std::uint64_t size = 0;
    std::string date;                 // moduleDateText of its last-write time
    std::string version;
};

struct VariableValue {
    std::string name;
    std::optional<std::string> value;  // nothing when unset
};

struct InstallationReport {
    std::string startTime;  // ctime form, with its line feed
    CheckOptions options;
    std::string systemName;
    std::string systemVersion;
    std::string systemDetail;  // the distribution's name
    int processors = 0;
    std::vector<VariableValue> variables;
    std::vector<ModuleFinding> modules;
};

// "MM/DD/YYYY  hh:mmX" on a 12-hour clock: hours 0 to 11 as they are with "a", 12 as it
// is with "p", 13 to 23 less 12 with "p"; "unknown" when the time could not be converted.
std::string moduleDateText(const std::optional<std::tm>& local);

// "Www Mmm dd hh:mm:ss yyyy\n", in English whatever the locale.
std::string startTimeText(const std::tm& local);

// The syntax text printed for -h.
std::string syntaxText();

std::string reportText(const InstallationReport& report);

}  // namespace qel::zuncheck
