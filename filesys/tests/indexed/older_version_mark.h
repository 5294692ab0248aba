// Makes a file just created by the library one of the older version: its version word says
// so, and its first open lays out the indexes and record pages by the older rules. Free of
// the test framework, so that the crash harness can use it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "indexed/indexed_format.h"

namespace qel::filesys::indexed::testing {

inline bool markOlderVersion(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) return false;
    const std::uint32_t version = kOlderVersion;
    const bool written = std::fseek(f, 4, SEEK_SET) == 0 && std::fwrite(&version, 4, 1, f) == 1;
    return std::fclose(f) == 0 && written;
}

}  // namespace qel::filesys::indexed::testing
