/*
 * Reads and rewrites the line that sets the dbflip variable in a user environment file.
 * recordVersion reads the file and passes its text through withRecordedVersion. It then replaces
 * the file by way of a hidden temporary that is synced and renamed over it. overridingFiles uses
 * the same line test, setsVersion, to find later *.conf files whose setting would win, and
 * environmentDirectory picks the directory; the functions share no state.
 */
#include "recorded_version.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <system_error>

#include "platform/file_replacement.h"
#include "platform/process_info.h"
#include "platform/whole_file.h"

namespace qel::dbflip {

namespace fs = std::filesystem;

namespace {

// Whether `line` assigns the variable (blanks are allowed around the name).
bool setsVersion(std::string_view line) {
    // Leading blanks are skipped first. For example, "  ZUNDBVERSION = 8" matches,
    // "ZUNDBVERSION2=7" fails because '2' is the first non-blank after the name, and
    // "#ZUNDBVERSION=7" fails the prefix test.
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    line.remove_prefix(start);
    if (!line.starts_with(kVersionVariable)) return false;
    line.remove_prefix(kVersionVariable.size());
    const std::size_t equals = line.find_first_not_of(" \t");
    return equals != std::string_view::npos && line[equals] == '=';
}

bool fileSetsVersion(const fs::path& path) {
    std::string text, reason;
    // An unreadable file counts as not setting the variable, so it is never reported as
    // overriding.
    if (!platform::readWholeFile(path.c_str(), text, reason)) return false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (setsVersion(rest.substr(0, end))) return true;
        // A last line without a newline is still tested before the loop stops.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

std::string reasonOf(int err) {
    return std::error_code(err, std::generic_category()).message();
}

}  // namespace

std::optional<fs::path> environmentDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME, which only has to be non-empty.
    if (config && config[0] == '/') return fs::path(config) / "environment.d";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return fs::path(home) / ".config" / "environment.d";
    return std::nullopt;
}

std::string withRecordedVersion(std::string_view text, std::string_view version) {
    const std::string line = std::string(kVersionVariable) + "=" + std::string(version);
    std::string result;
    bool written = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view current = rest.substr(0, end);
        // Every kept line gets a newline, so a final "A=1" becomes "A=1\n". The first setting line
        // is written in the plain NAME=version form, losing its blanks, and any later setting line
        // is skipped.
        if (!setsVersion(current)) {
            result.append(current).append("\n");
        } else if (!written) {
            result.append(line).append("\n");
            written = true;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    // Empty text, or text with no setting line, ends with the line appended.
    if (!written) result.append(line).append("\n");
    return result;
}

std::vector<fs::path> overridingFiles(const fs::path& directory, std::string_view fileName) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only names longer than ".conf" that end in it and compare strictly after fileName count:
        // against "qel.conf", "10-early.conf" is skipped, "zz-late.conf" is read, and fileName
        // itself is left out. A directory that cannot be opened ends the loop with an empty
        // result.
        if (name.size() <= 5 || !name.ends_with(".conf") || name <= fileName) continue;
        if (it->is_regular_file(ec) && fileSetsVersion(it->path())) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<RecordFailure> recordVersion(const fs::path& named, std::string_view version) {
    using Step = RecordFailure::Step;
    std::error_code ec;
    // A file kept elsewhere and linked into the directory is updated where it lives.
    fs::path file = named;
    // The link is resolved so the rename below replaces its target rather than the link itself.
    if (fs::is_symlink(fs::symlink_status(named, ec))) {
        file = fs::weakly_canonical(named, ec);
        if (ec) return RecordFailure{Step::kOpen, ec.message()};
    }
    fs::create_directories(file.parent_path(), ec);
    if (ec) return RecordFailure{Step::kOpen, ec.message()};
    std::string text, reason;
    const bool existed = fs::exists(fs::symlink_status(file, ec));
    if (existed && !platform::readWholeFile(file.c_str(), text, reason))
        return RecordFailure{Step::kOpen, reason};

    // The name does not end in .conf, so a session never reads a half-written file.
    const fs::path temporary =
        file.parent_path() / ("." + file.filename().string() + ".dbflip-" +
                              std::to_string(platform::currentProcessId()));
    // Every failure after the temporary may exist goes through here so the temporary is removed.
    const auto fail = [&](Step step, std::string why) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return RecordFailure{step, std::move(why)};
    };
    const std::string updated = withRecordedVersion(text, version);
    if (!platform::writeWholeFile(temporary.c_str(), std::as_bytes(std::span(updated)), reason))
        return fail(Step::kSet, reason);
    if (existed) {
        const fs::perms mode = fs::status(file, ec).permissions();
        if (!ec) fs::permissions(temporary, mode, fs::perm_options::replace, ec);
        if (ec) return fail(Step::kSet, ec.message());
    }
    // The contents are synced before the rename, so the file's name is switched only to data
    // already synced.
    if (const int err = platform::syncFileContents(temporary.c_str()))
        return fail(Step::kSet, reasonOf(err));
    fs::rename(temporary, file, ec);
    if (ec) return fail(Step::kClose, ec.message());
    // After the rename the temporary no longer exists under its name, so this failure returns
    // without the cleanup lambda.
    if (const int err = platform::syncDirectoryEntry(file.c_str()))
        return RecordFailure{Step::kClose, reasonOf(err)};
    return std::nullopt;
}

}  // namespace qel::dbflip
