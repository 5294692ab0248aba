/*
 * Collects library directories from a library-path variable, from /etc/ld.so.conf and the files it
 * includes, and from built-in defaults for the machine's architecture and pointer width.
 * Configuration and default directories are kept in first-seen order, with trailing slashes
 * removed and duplicates dropped. Configuration lines are read after stripping # comments and
 * surrounding blanks: include lines expand glob patterns and are read recursively, hwcap lines are
 * skipped, and any other line may list several directories.
 */
#include "platform/library_directories.h"

#include "platform/file_search.h"

#include <glob.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace qel::platform {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

void appendOnce(std::vector<std::string>& list, std::string directory) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (std::find(list.begin(), list.end(), directory) == list.end()) list.push_back(directory);
}

std::vector<std::string> globbed(const std::string& pattern) {
    std::vector<std::string> files;
    glob_t matches{};
    // A failed glob, including one with no match, gives no files.
    if (::glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc; ++i) files.emplace_back(matches.gl_pathv[i]);
    }
    ::globfree(&matches);
    return files;  // glob sorts its matches, as the loader's configuration reader does
}

// Includes may nest; a bound keeps a file that includes itself from looping.
void readConfig(const std::string& file, std::vector<std::string>& directories, int depth) {
    // Eight levels of nesting below the first file are read; deeper includes are ignored.
    if (depth > 8) return;
    // A file that cannot be opened contributes nothing.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::string_view text = line;
        text = trimmed(text.substr(0, text.find('#')));
        if (text.empty()) continue;
        // The keyword must be followed by a blank, so a directory line such as "includes" is not
        // taken for an include.
        if (text.starts_with("include") && text.size() > 7 && (text[7] == ' ' || text[7] == '\t')) {
            std::string_view patterns = trimmed(text.substr(8));
            while (!patterns.empty()) {
                const std::size_t end = patterns.find_first_of(" \t");
                std::string pattern(patterns.substr(0, end));
                if (pattern.front() != '/')
                    pattern = (std::filesystem::path(file).parent_path() / pattern).string();
                for (const std::string& included : globbed(pattern))
                    readConfig(included, directories, depth + 1);
                if (end == std::string_view::npos) break;
                patterns = trimmed(patterns.substr(end));
            }
            continue;
        }
        if (text.starts_with("hwcap") && text.size() > 5 && (text[5] == ' ' || text[5] == '\t'))
            continue;
        // a directory may be followed by "=TYPE" or separated by blanks, commas or colons
        while (!text.empty()) {
            const std::size_t end = text.find_first_of(" \t,:");
            // Cutting at the first "=" as well drops a type suffix, e.g. "/opt/lib=libc6" yields
            // "/opt/lib".
            const std::string_view entry = text.substr(0, std::min(end, text.find('=')));
            if (!entry.empty()) appendOnce(directories, std::string(entry));
            if (end == std::string_view::npos) break;
            text = trimmed(text.substr(end + 1));
        }
    }
}

}  // namespace

std::vector<std::string> libraryPathDirectories(const char* value) {
    return pathListDirectories(value, ":;");  // the loader splits at both
}

std::vector<std::string> loaderConfigDirectories(const std::string& configFile) {
    std::vector<std::string> directories;
    readConfig(configFile, directories, 0);
    return directories;
}

std::vector<std::string> loaderDefaultDirectories() {
    // Configured directories come first, then the fixed defaults, each added only if not already
    // listed.
    std::vector<std::string> directories = loaderConfigDirectories("/etc/ld.so.conf");
#if defined(__x86_64__)
    appendOnce(directories, "/lib/x86_64-linux-gnu");
    appendOnce(directories, "/usr/lib/x86_64-linux-gnu");
#elif defined(__aarch64__)
    appendOnce(directories, "/lib/aarch64-linux-gnu");
    appendOnce(directories, "/usr/lib/aarch64-linux-gnu");
#endif
#if UINTPTR_MAX > 0xffffffffu
    appendOnce(directories, "/lib64");
    appendOnce(directories, "/usr/lib64");
#endif
    appendOnce(directories, "/lib");
    appendOnce(directories, "/usr/lib");
    return directories;
}

}  // namespace qel::platform
