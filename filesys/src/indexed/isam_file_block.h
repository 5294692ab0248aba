// The file control block of an open indexed file: the header image read at open (the
// on-disk bytes, written back at close), the open file, the record area and one B+ tree
// per key. Per-open state that the original kept inside the header image lives here, in
// ordinary members, so the image holds only what belongs on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "indexed/btree.h"
#include "indexed/data_file.h"
#include "indexed/indexed_format.h"
#include "indexed/journal.h"
#include "indexed/older_format.h"
#include "indexed/page_write_back.h"
#include "indexed/record_area.h"
#include "indexed/record_pages.h"
#include "open_registry.h"

namespace qel::filesys::indexed {

class IsamFileBlock final : public PageFile {
  public:
    IsamFileBlock() = default;
    // A block stays a live open for the entry point until it is really freed.
    ~IsamFileBlock() override { forgetOpen(this); }
    IsamFileBlock(const IsamFileBlock&) = delete;
    IsamFileBlock& operator=(const IsamFileBlock&) = delete;

    IsamHeaderFixed& fixed() { return *reinterpret_cast<IsamHeaderFixed*>(image.data()); }
    // The header as a file of the older version uses it (only for such a file).
    older::OlderHeaderFixed& olderFixed() {
        return *reinterpret_cast<older::OlderHeaderFixed*>(image.data());
    }
    const IsamHeaderFixed& fixed() const {
        return *reinterpret_cast<const IsamHeaderFixed*>(image.data());
    }
    std::uint32_t keyCount() const { return fixed().keyCount; }
    const KeyTableEntry& key(std::uint32_t k) const {
        return reinterpret_cast<const KeyTableEntry*>(image.data() + kKeyTableOffset)[k];
    }
    IndexHeader& indexHeader(std::uint32_t k) {
        return *reinterpret_cast<IndexHeader*>(image.data() + key(k).indexHeaderOffset);
    }
    // Key k's value inside a record.
    const std::uint8_t* keyIn(const std::uint8_t* record, std::uint32_t k) const {
        return record + key(k).keyOffset;
    }

    bool isOpen() const { return (openFlags & (kOpenedForInput | kOpenedForWriting)) != 0; }
    bool writable() const { return (openFlags & kOpenedForWriting) != 0; }
    bool olderVersion() const { return (fixed().options & kOptionOlderVersion) != 0; }

    // PageFile: the indexes' view of the file.
    int readPage(std::uint32_t address, std::span<std::uint8_t> page) override;
    int writePage(std::uint32_t address, std::span<const std::uint8_t> page) override;
    int allocatePage(std::uint32_t& address) override;
    int freePage(std::uint32_t address) override;
    std::uint64_t sizeInBytes() override;
    // Writes the index pages held back from the file (before a checkpoint or the close).
    int writeHeldPages();

    // Copies the per-open values that may stand on disk into the image before it is written.
    void storePerOpenFields();

    DataFile file;
    // Index pages the caches evicted, waiting for a checkpoint or the close.
    PageWriteBack heldPages{0};  // its budget is set at open (write_back_setting.h)
    std::string name;                  // as opened; the journal's name follows from it
    std::unique_ptr<Journal> journal;  // opens for writing
    bool durable = false;              // POVFS_SYNC=FULL at open
    // A request failed after it had begun to change the file: what is held in memory may be
    // half changed, so nothing but close is served, and close brings the file back from the
    // journal to the last request that succeeded.
    bool failed = false;
    // Raised by the changing requests just before their first change.
    std::uint64_t changes = 0;
    std::vector<std::uint8_t> image;  // header length bytes
    std::uint32_t openFlags = 0;
    std::uint32_t keyOfReference = 0;
    // Record slots, free space and page allocation; for a file of the older version the
    // records themselves are in `pages` and this area only allocates index pages.
    std::unique_ptr<RecordArea> records;
    std::unique_ptr<RecordPages> pages;  // files of the older version
    std::vector<std::unique_ptr<Btree>> indexes;
};

}  // namespace qel::filesys::indexed
