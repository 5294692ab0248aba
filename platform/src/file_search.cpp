/*
 * Finds a file by name in an ordered list of directories and returns its absolute, normalised
 * path. The default list is the running program's directory, then the current directory, then each
 * PATH entry. The exact name is tried in every directory first, and only when none holds it does a
 * second pass accept a name that differs only in ASCII letter case. An absolute name ignores the
 * directories and is checked as given.
 */
#include "platform/file_search.h"

#include "platform/system_description.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qel::platform {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Anything that exists and is not a directory counts, and a status error counts as absent.
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only ASCII A-Z are folded, so any other byte must match exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

fs::path candidate(const std::string& directory, const fs::path& name) {
    // An empty directory entry leaves the name relative to the current directory.
    if (name.is_absolute() || directory.empty()) return name;
    return fs::path(directory) / name;
}

// A file in the directory of `wanted` whose name equals its file name but for case.
std::optional<fs::path> caseInsensitiveMatch(const fs::path& wanted) {
    const fs::path parent = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
    const std::string leaf = wanted.filename().string();
    std::error_code ec;
    fs::directory_iterator it(parent, ec);
    if (ec) return std::nullopt;
    // the first match in name order, so that the choice does not depend on the
    // order the file system lists entries in
    std::optional<fs::path> best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An iteration error stops the scan but keeps any match found so far.
        if (ec) break;
        const std::string entry = it->path().filename().string();
        if (!equalIgnoringCase(entry, leaf) || !isFile(it->path())) continue;
        if (!best || entry < best->filename().string()) best = it->path();
    }
    return best;
}

std::string absoluteText(const fs::path& path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    // If the absolute form cannot be built, the path is normalised as it stands and may stay
    // relative.
    if (ec) full = path;
    return full.lexically_normal().string();
}

}  // namespace

std::vector<std::string> fileSearchDirectories() {
    std::vector<std::string> directories;
    const fs::path program = runningProgramPath();
    if (program.has_parent_path()) directories.push_back(program.parent_path().string());
    directories.push_back(".");
    for (std::string& d : pathListDirectories(std::getenv("PATH"))) directories.push_back(std::move(d));
    return directories;
}

std::vector<std::string> pathListDirectories(const char* value, std::string_view separators) {
    std::vector<std::string> directories;
    // An unset or empty value gives no directories at all.
    if (value == nullptr || *value == '\0') return directories;
    std::string_view rest(value);
    while (true) {
        const std::size_t end = rest.find_first_of(separators);
        const std::string_view entry = rest.substr(0, end);
        // An empty entry, between two separators or at either end, stands for the current
        // directory ".".
        directories.emplace_back(entry.empty() ? std::string_view(".") : entry);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return directories;
}

std::optional<std::string> searchFile(std::string_view name,
                                      const std::vector<std::string>& directories) {
    if (name.empty()) return std::nullopt;
    const fs::path wanted{std::string(name)};
    for (const std::string& directory : directories) {
        const fs::path path = candidate(directory, wanted);
        if (isFile(path)) return absoluteText(path);
    }
    for (const std::string& directory : directories) {
        if (auto match = caseInsensitiveMatch(candidate(directory, wanted)))
            return absoluteText(*match);
    }
    return std::nullopt;
}

std::optional<std::string> searchFile(std::string_view name) {
    return searchFile(name, fileSearchDirectories());
}

}  // namespace qel::platform
