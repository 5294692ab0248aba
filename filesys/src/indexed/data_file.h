// The open data file as the indexed organisation uses it: the platform file with
// positioned reads and writes on byte buffers. Errors are Windows system error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <cstring>

#include "platform/file.h"
#include "platform/file_mapping.h"

namespace qel::filesys::indexed {

struct DataFile {
    platform::File file;
    // Files opened for input are read through a view of the file, without system calls.
    platform::ReadOnlyMapping view;

    int read(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got) {
        const auto mapped = view.bytes();
        if (offset <= mapped.size() && out.size() <= mapped.size() - offset) {
            std::memcpy(out.data(), mapped.data() + offset, out.size());
            got = out.size();
            return 0;
        }
        return file.readAt(offset, std::as_writable_bytes(out), got);
    }
    int write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        return file.writeAt(offset, std::as_bytes(bytes));
    }
    int size(std::uint64_t& out) const { return file.size(out); }
};

}  // namespace qel::filesys::indexed
