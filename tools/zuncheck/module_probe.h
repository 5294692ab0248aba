// Finding a run-time module where the loader would find it, and asking it for its version.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::zuncheck {

// The text shown when a module was not asked or could not answer.
inline constexpr std::string_view kNoVersion = "Version information not available";

// The directories in the loader's order: those of LD_LIBRARY_PATH, then the library
// directory of the installation the program belongs to (`installLibrary`, when known),
// then the loader's default directories.
std::vector<std::string> moduleSearchDirectories(const char* libraryPath,
                                                 const std::string& installLibrary);

// The absolute path of the first regular file named `file` in `directories`.
std::optional<std::string> findModule(std::string_view file,
                                      const std::vector<std::string>& directories);

// Loads the module (a path, or a bare name left to the loader's own search), calls its
// ZUNVersion entry with a zeroed 512-byte buffer and unloads it. The text is what the
// module wrote up to its NUL or the buffer's end, cut to 128 characters; kNoVersion when
// it does not load, has no entry, or the entry does not return 0.
std::string askModuleVersion(const std::string& file);

}  // namespace qel::zuncheck
