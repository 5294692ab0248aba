// The size and last-write time of a file, as a report shows them, and the conversion of
// such a time to local time that says when it cannot be done.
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

// The local broken-down time of `when`, or nothing when it falls outside what the C
// library can convert (a year beyond the range of int).
std::optional<std::tm> localTimeIfConvertible(std::time_t when);

}  // namespace qel::platform
