// What a report says about the machine it runs on: the operating system's name and
// release, the distribution's name, the processors online, and where the running
// program lives.
#pragma once

#include <string>
#include <string_view>

namespace qel::platform {

struct OperatingSystemDescription {
    bool known = false;        // false when the system could not be asked
    std::string name;          // "Linux"
    std::string release;       // the kernel release, such as "6.1.0-18-amd64"
    std::string distribution;  // PRETTY_NAME of os-release, empty when there is none
};

OperatingSystemDescription describeOperatingSystem();

// The PRETTY_NAME value of os-release text (quotes removed, backslash escapes of a
// double-quoted value resolved), or empty.
std::string prettyNameOfOsRelease(std::string_view osReleaseText);

// The number of processors online (at least 1).
int processorsOnline();

// The absolute path of the running program, or empty when it cannot be found.
std::string runningProgramPath();

}  // namespace qel::platform
