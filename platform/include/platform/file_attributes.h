// The size and last-write time of a file, as a report shows them (process_info.h turns the
// time into local time).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace qel::platform {

struct FileAttributes {
    std::uint64_t size = 0;     // whole, however large the file
    std::time_t lastWrite = 0;  // seconds since the epoch
};

// The attributes of the file at `path` (links followed), or nothing when they cannot be
// read.
std::optional<FileAttributes> fileAttributes(const std::string& path);

}  // namespace qel::platform
