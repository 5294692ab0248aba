// The command line of dbflip: options begin with '-' or '/' and are read from left to
// right, a later one overriding an earlier one of the same kind.
//   i<version>       the version to switch to (lower-case i only), attached or next
//   qeldir<dir>      the call API library's directory (any case), attached or next
//   zundir<dir>      the server run time's directory (any case), attached or next
//   h, H, ?          the help text; options after it are not read
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel::dbflip {

// The versions the switch knows, in the order the usage line lists them.
inline constexpr std::array<std::string_view, 3> kVersions{"8i", "8", "7"};
// The longest version and directory the settings hold; longer ones are refused.
inline constexpr std::size_t kVersionField = 5;
inline constexpr std::size_t kDirectoryField = 260;

struct CommandLine {
    enum class Outcome { kSwitch, kHelp, kUsageError };
    Outcome outcome = Outcome::kSwitch;
    std::string version;                      // as the version list writes it, or empty
    std::optional<std::string> qelDirectory;  // given on the command line
    std::optional<std::string> zunDirectory;
    std::string problem;  // kUsageError: what was wrong
};

// Reads the arguments after the program name.
CommandLine parseCommandLine(std::span<const char* const> arguments);

// "usage: dbflip  -i 8i|8|7  [ ... ]", without the program's prefix.
std::string usageLine();

}  // namespace qel::dbflip
