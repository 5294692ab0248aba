// Whole-file reads and appends for the small text and dump files of the call API library
// (linkage tables, message files, the trace and the data dump), which are read or written
// in one go rather than kept open.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace qel::platform {

enum class ReadFor {
    kReading,  // opened read-only
    kUpdate,   // opened for reading and writing, so that a write-protected file is refused
};

// Reads the whole of a regular file into `out` (a directory or a device is refused with
// access denied). Returns 0 or a system error; on error `out` is empty.
int readWholeFile(const char* path, std::vector<unsigned char>& out,
                  ReadFor mode = ReadFor::kReading);

// Appends `bytes` to the file, creating it when it does not exist. Returns 0 or a system
// error.
int appendToFile(const char* path, std::span<const std::byte> bytes) noexcept;

}  // namespace qel::platform
