// Whole-file reads for the small files of the call API library (linkage tables, message
// files, conversion tables), which are read in one go rather than kept open, and
// whole-file reads and writes for command-line tools, which tell their user the system's
// reason when one fails. Appends to the trace and dump files are platform/log_file.h.
#pragma once

#include <cstddef>
#include <span>
#include <string>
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

// For command-line tools: the whole file into `out`, or false with the system's text for
// why in `reason` (such as "No such file or directory" or "Is a directory").
bool readWholeFile(const char* path, std::string& out, std::string& reason);
// Creates or replaces the file with `bytes`; false with the system's text in `reason`.
bool writeWholeFile(const char* path, std::span<const std::byte> bytes, std::string& reason);

}  // namespace qel::platform
