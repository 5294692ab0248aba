// An indexed file opened as it stands for the tools, with the bytes of its header and of
// the whole file at hand, and the bounded walks of its lists that the summary and the check
// share.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "indexed/isam_file_block.h"

namespace qel::filesys::inspection {

struct IndexedFileView {
    std::unique_ptr<indexed::IsamFileBlock> block;
    bool recoveryPending = false;
    std::span<const std::uint8_t> bytes;  // the whole file

    // The header as it lies in the file (the open adjusts a few fields of its image).
    std::uint32_t diskWord(std::uint64_t offset) const;
    // The root of key k as the file holds it: 0 for an index never written.
    std::uint32_t diskRoot(std::uint32_t k) const;
};

// Opens `name` with the library's open that leaves a journal alone. 0 or its file status.
int openIndexedView(const char* name, IndexedFileView& out);

// Walks a list of free headers (next address at offset 4, or `nextOffset`) from `head`,
// calling `visit(address)` for each member that lies after the header and inside the file,
// at most `limit` members. Returns the address that ended the walk: 0 at the list's end,
// else the member that lies outside (the walk stops there).
template <typename Visit>
std::uint32_t walkLinks(const IndexedFileView& file, std::uint32_t head, std::size_t nextOffset,
                        std::uint64_t limit, Visit&& visit) {
    const std::uint32_t headerLength = file.block->fixed().headerLength;
    std::uint32_t address = head;
    for (std::uint64_t steps = 0; address != 0 && steps < limit; ++steps) {
        if (address < headerLength || address == 0xFFFFFFFFu ||
            std::uint64_t(address) + nextOffset + 4 > file.bytes.size())
            return address;
        if (!visit(address)) return 0;
        address = indexed::loadU32(file.bytes.data() + address + nextOffset);
    }
    return 0;
}

}  // namespace qel::filesys::inspection
