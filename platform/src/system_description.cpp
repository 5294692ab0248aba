/*
 * Describes the running system: kernel name and release from uname, the distribution's display
 * name from an os-release file, the count of online processors and the path of the running
 * executable. Each piece falls back to a default instead of failing: an unknown system, an empty
 * name or path, or one processor.
 */
#include "platform/system_description.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qel::platform {

namespace {

std::string unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return std::string(value.substr(1, value.size() - 2));
    // Single quotes are removed as they are; double quotes also drop each backslash and keep the
    // character after it, e.g. "a\"b" becomes a"b.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        text += value[i];
    }
    return text;
}

}  // namespace

std::string prettyNameOfOsRelease(std::string_view text) {
    constexpr std::string_view key = "PRETTY_NAME=";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The first PRETTY_NAME line wins, and a CRLF line ending is tolerated.
        if (line.starts_with(key)) return unquoted(line.substr(key.size()));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

OperatingSystemDescription describeOperatingSystem() {
    OperatingSystemDescription description;
    struct utsname names {};
    if (::uname(&names) != 0) return description;
    description.known = true;
    description.name = names.sysname;
    description.release = names.release;
    // the distribution's file, with the fallback the os-release convention names
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        description.distribution = prettyNameOfOsRelease(text);
        // Only the first readable file is used, even if it holds no PRETTY_NAME.
        break;
    }
    return description;
}

int processorsOnline() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    // A failed or non-positive count is reported as one processor.
    return count > 0 ? static_cast<int>(count) : 1;
}

std::string runningProgramPath() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : program.string();
}

}  // namespace qel::platform
