/*
 * Builds the list of directories in loader order, finds the first regular file of a given name in
 * such a list, and loads a module to read the text its ZUNVersion entry writes. The result of
 * moduleSearchDirectories is meant to feed findModule; the functions share no state.
 */
#include "module_probe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/library_directories.h"
#include "platform/loaded_module.h"

namespace qel::zuncheck {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kVersionBufferSize = 512;
// Longer answers are cut, so a 300-character text comes back as its first 128 characters.
constexpr std::size_t kVersionTextLimit = 128;

using VersionEntry = int (*)(char*);

}  // namespace

std::vector<std::string> moduleSearchDirectories(const char* libraryPath,
                                                 const std::string& installLibrary) {
    std::vector<std::string> directories = platform::libraryPathDirectories(libraryPath);
    if (!installLibrary.empty()) directories.push_back(installLibrary);
    for (std::string& directory : platform::loaderDefaultDirectories())
        directories.push_back(std::move(directory));
    return directories;
}

std::optional<std::string> findModule(std::string_view file,
                                      const std::vector<std::string>& directories) {
    for (const std::string& directory : directories) {
        const fs::path candidate = fs::path(directory) / fs::path(file);
        std::error_code ec;
        // Directories and missing entries are skipped; an error from the check also counts as not
        // found.
        if (!fs::is_regular_file(candidate, ec)) continue;
        fs::path full = fs::absolute(candidate, ec);
        // If the absolute form cannot be built, the joined path is kept, so a found file still
        // yields a path.
        if (ec) full = candidate;
        return full.lexically_normal().string();
    }
    return std::nullopt;
}

std::string askModuleVersion(const std::string& file) {
    const platform::LoadedModule module(file);
    const auto entry = reinterpret_cast<VersionEntry>(module.entry("ZUNVersion"));
    if (entry == nullptr) return std::string(kNoVersion);
    std::array<char, kVersionBufferSize> buffer{};
    // A nonzero return means the entry declined, whatever it wrote into the buffer.
    if (entry(buffer.data()) != 0) return std::string(kNoVersion);
    // a module that fills the whole buffer leaves no NUL: the text ends with the buffer
    const std::size_t length = ::strnlen(buffer.data(), buffer.size());
    return std::string(buffer.data(), std::min(length, kVersionTextLimit));
}

}  // namespace qel::zuncheck
