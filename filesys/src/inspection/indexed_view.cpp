/*
 * Opens an indexed file as it stands and keeps a view of its mapped bytes, so that header words
 * can be read as the file holds them rather than from the opened image.
 */
#include "inspection/indexed_view.h"

#include "indexed/indexed_open.h"

namespace qel::filesys::inspection {

std::uint32_t IndexedFileView::diskWord(std::uint64_t offset) const {
    // Reads past the end give 0: with 100 bytes, offset 96 is read and offset 97 gives 0.
    return offset + 4 <= bytes.size() ? indexed::loadU32(bytes.data() + offset) : 0;
}

std::uint32_t IndexedFileView::diskRoot(std::uint32_t k) const {
    return diskWord(std::uint64_t(block->key(k).indexHeaderOffset) +
                    offsetof(indexed::IndexHeader, rootAddress));
}

int openIndexedView(const char* name, IndexedFileView& out) {
    if (int st = indexed::openIndexedFileAsIs(name, out.block, out.recoveryPending)) return st;
    // The open maps the whole file; its size is what the view shows.
    const auto view = out.block->file.view.bytes();
    std::uint64_t size = 0;
    if (out.block->file.size(size) != 0 || size != view.size()) return POVFS_IO_ERROR;
    out.bytes = {reinterpret_cast<const std::uint8_t*>(view.data()), view.size()};
    return POVFS_OK;
}

}  // namespace qel::filesys::inspection
