// The directories the dynamic loader looks in for a library named without a path, so that
// a tool can say which file the loader would take: the directories of LD_LIBRARY_PATH,
// then (after the RUNPATH of the loading object) the directories of the loader's cache,
// configured in ld.so.conf, and its built-in system directories.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel::platform {

// The directories of an LD_LIBRARY_PATH value, split at ':' and ';' as the loader does;
// an empty entry means the current directory ("."). Null or empty gives none.
std::vector<std::string> libraryPathDirectories(const char* value);

// The directories named in a loader configuration file, following its "include" lines
// (glob patterns, relative ones taken from the file's own directory); comments and
// "hwcap" lines are skipped. A file that cannot be read gives none.
std::vector<std::string> loaderConfigDirectories(const std::string& configFile);

// The loader's default directories: those of /etc/ld.so.conf, then the built-in system
// directories, each once, in that order.
std::vector<std::string> loaderDefaultDirectories();

}  // namespace qel::platform
