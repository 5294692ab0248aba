/*
 * Gives the B+ tree indexes their page file over the open indexed file. Reads look in the held
 * pages first and then the data file, writes go into the held pages unless the open is input only,
 * and page allocation and freeing are passed to the record area. storePerOpenFields copies
 * per-open values from members into the header image before it is written and zeroes the handle,
 * buffer and key-table fields.
 */
#include "indexed/isam_file_block.h"

#include <algorithm>

namespace qel::filesys::indexed {

int IsamFileBlock::readPage(std::uint32_t address, std::span<std::uint8_t> page) {
    if (heldPages.read(address, page)) return 0;
    std::size_t got = 0;
    if (int err = file.read(address, page, got)) return err;
    // A short read has no system error of its own, so it returns -1.
    return got == page.size() ? 0 : -1;
}

int IsamFileBlock::writePage(std::uint32_t address, std::span<const std::uint8_t> page) {
    // An input open never writes: its pages (roots made in memory) stay in the cache.
    if (!writable()) return 0;
    return heldPages.hold(address, page, file);
}

int IsamFileBlock::writeHeldPages() {
    return heldPages.writeAll(file);
}

int IsamFileBlock::allocatePage(std::uint32_t& address) {
    return records->getPage(address);
}

int IsamFileBlock::freePage(std::uint32_t address) {
    // The free page's links go straight to the file: no held copy may overwrite them later.
    heldPages.drop(address);
    return records->freePage(address);
}

std::uint64_t IsamFileBlock::sizeInBytes() {
    // The larger of the file's end and the append offset plus its fill: with 8192, 8192 and 300 it
    // is 8492.
    return std::max<std::uint64_t>(records->fileEnd(),
                                   std::uint64_t(records->appendOffset()) + records->appendFill());
}

void IsamFileBlock::storePerOpenFields() {
    IsamHeaderFixed& h = fixed();
    h.perOpenOpenFlags = openFlags;
    h.perOpenKeyOfReference = keyOfReference;
    h.perOpenFileHandle = 0;
    h.perOpenRecordBuffer = 0;
    h.perOpenKeyTable = 0;
    h.perOpenAppendBuffer = 0;
    // Only the current version's header has these record-area fields.
    if (!olderVersion() && records) {
        h.perOpenAppendOffset = records->appendOffset();
        h.perOpenLastRecordAddress = records->currentAddress();
        h.perOpenLastSlotSize = records->currentSlotSize();
        h.perOpenRecordBufferSize = records->recordBufferSize();
        h.perOpenAppendFill = records->appendFill();
        h.perOpenClassCount = records->classCount();
    }
    // These cache fields exist only in the older version's header.
    if (olderVersion() && pages) {
        older::OlderHeaderFixed& o = olderFixed();
        o.perOpenCacheSlots = pages->slotCount();
        o.perOpenSlotDescriptors = 0;
        o.perOpenCacheBuffers = 0;
        o.perOpenMostRecentSlot = 0;
        o.perOpenSlotsInUse = pages->slotsInUse();
    }
    // Every key's per-open index header field is cleared.
    for (std::uint32_t k = 0; k < keyCount(); ++k)
        reinterpret_cast<KeyTableEntry*>(image.data() + kKeyTableOffset)[k].perOpenIndexHeader = 0;
}

}  // namespace qel::filesys::indexed
