// The recorded version: a ZUNDBVERSION=<version> line in the user's environment
// directory ($XDG_CONFIG_HOME/environment.d, else ~/.config/environment.d), which user
// sessions read when they start. The line lives in one file of that directory; every
// other line of the file is the user's and is kept. The directory's *.conf files are
// read in the lexical order of their names and a later setting wins.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::dbflip {

inline constexpr std::string_view kVersionVariable = "ZUNDBVERSION";
inline constexpr std::string_view kEnvironmentFileName = "qel.conf";

// $XDG_CONFIG_HOME/environment.d when that is an absolute path, else
// $HOME/.config/environment.d; nothing when neither variable helps.
std::optional<std::filesystem::path> environmentDirectory();

// `text` with exactly one line setting the variable to `version`: the first such line
// is rewritten in place, later ones are dropped, and the line is added at the end when
// there was none. Every other line stays as it was.
std::string withRecordedVersion(std::string_view text, std::string_view version);

// The other *.conf files of `directory` that set the variable and are read after
// `fileName`, so that their value is the one sessions see.
std::vector<std::filesystem::path> overridingFiles(const std::filesystem::path& directory,
                                                   std::string_view fileName);

struct RecordFailure {
    enum class Step { kOpen, kSet, kClose };
    Step step;
    std::string reason;  // the system's text
};

// Records `version` in `file`, creating the file and its directory when missing. The
// file is replaced whole (written beside it, synced, renamed), keeping its mode.
std::optional<RecordFailure> recordVersion(const std::filesystem::path& file,
                                           std::string_view version);

}  // namespace qel::dbflip
