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
    // One shared read-only view of the file: mapped whole at an input open, grown to the
    // file's end whenever a read falls past it (the file grows under a writer). Reads inside
    // it cost no system call; it shows every positioned write (MAP_SHARED), so index pages,
    // records and the journal's before-images are all read from it. It grows in place, so
    // what a reader holds of it stays good.
    platform::FileView view;
    // The journal of an open for writing; null for input opens and for create.
    Journal* journal = nullptr;

    int read(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got) {
        if (!covered(offset, out.size())) view.map(file.descriptor(), UINT64_MAX);
        if (covered(offset, out.size())) {
            std::memcpy(out.data(), view.bytes().data() + offset, out.size());
            got = out.size();
            return 0;
        }
        // Past the file's end, or no view to be had: the file says what there is.
        return file.readAt(offset, std::as_writable_bytes(out), got);
    }
    bool covered(std::uint64_t offset, std::size_t length) const {
        return offset <= view.size() && length <= view.size() - offset;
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
