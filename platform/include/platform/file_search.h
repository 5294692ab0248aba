// Finding a file along the run time's search path: the running program's directory,
// the current directory, then each directory of PATH. Files copied from other systems
// keep whatever letter case they had, so when no directory holds the exact name, the
// first directory (same order) holding a name that differs only in case is taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::platform {

// The directories searched, in order (the program's directory, ".", PATH entries; an
// empty PATH entry means the current directory).
std::vector<std::string> fileSearchDirectories();
// The directories of a search path list such as PATH, split at any of `separators`; an
// empty entry means the current directory, an unset or empty list none.
std::vector<std::string> pathListDirectories(const char* value, std::string_view separators = ":");

// The absolute path of the first match of `name` in `directories`, or nothing. A name
// with '/' is taken relative to each directory, or as it is when absolute. Directories
// never match.
std::optional<std::string> searchFile(std::string_view name,
                                      const std::vector<std::string>& directories);

// searchFile over fileSearchDirectories().
std::optional<std::string> searchFile(std::string_view name);

}  // namespace qel::platform
