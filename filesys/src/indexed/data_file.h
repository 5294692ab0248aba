// The open data file as the indexed organisation uses it: the platform file with
// positioned reads and writes on byte buffers. Errors are Windows system error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <cstring>

#include "platform/file.h"
#include "platform/file_view.h"

namespace qel::filesys::indexed {

class Journal;

struct DataFile {
    platform::File file;
    // One shared read-only view of the file: mapped whole at an input open, grown by the
    // record area as records are read past it. Reads inside it cost no system call; it
    // shows every positioned write (MAP_SHARED), so index pages may be read from it too.
    platform::FileView view;
    // The journal of an open for writing; null for input opens and for create.
    Journal* journal = nullptr;

    int read(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got) {
        const auto mapped = view.bytes();
        if (offset <= mapped.size() && out.size() <= mapped.size() - offset) {
            std::memcpy(out.data(), mapped.data() + offset, out.size());
            got = out.size();
            return 0;
        }
        return file.readAt(offset, std::as_writable_bytes(out), got);
    }
    // Every write of an open for writing first lets the journal save what it overwrites.
    int write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    int size(std::uint64_t& out) const { return file.size(out); }
    // Drops the view before the file goes, so that no view outlives the file it shows.
    int close() {
        view.reset();
        return file.close();
    }
};

}  // namespace qel::filesys::indexed
