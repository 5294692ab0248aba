// `povfs info`: the figures of a data file, read through the library's own opens. The lists
// are walked with a bound (no more members than the file could hold), so a damaged file
// gives figures, never a walk without end.
#include "inspection/file_summary.h"

#include "indexed/older_format.h"
#include "inspection/indexed_view.h"
#include "inspection/sequential_frames.h"
#include "povroqfs.h"

namespace qel::filesys::inspection {

using namespace indexed;

namespace {

// For each key, records its position, length, duplicates flag and type, then the index's page size
// and on-disk root. Only a nonzero root is walked, so an index never written keeps zero depth,
// pages and entries.
void summariseIndexes(IndexedFileView& file, FileSummary& out) {
    IsamFileBlock& block = *file.block;
    for (std::uint32_t k = 0; k < block.keyCount(); ++k) {
        const KeyTableEntry& key = block.key(k);
        // Adding 1 turns the 0-based key offset into the 1-based position that KeySummary
        // documents; offset 0 is reported as 1.
        out.keys.push_back({std::uint32_t(key.keyOffset) + 1, key.keyLength,
                            (key.flags & kKeyAllowsDuplicates) != 0,
                            key.keyType == kKeyTypeNumber});
        IndexSummary index;
        index.pageSize = block.indexHeader(k).pageSize;
        index.root = file.diskRoot(k);
        if (index.root != 0) {
            TreeShape shape;
            // The page callback does nothing; only the counts that walkLevels gathers in `shape`
            // are wanted.
            block.indexes[k]->walkLevels(shape, [](const WalkedPage&) {});
            index.depth = shape.depth;
            index.pages = shape.pages;
            index.entries = shape.entries;
        }
        out.indexes.push_back(index);
    }
}

// Counts the members of each free list. Every walk is capped by `limit`, one more than the number
// of free headers the file's bytes could hold, so a list that loops back on itself still stops.
void summariseFreeSpace(IndexedFileView& file, FileSummary& out) {
    IsamFileBlock& block = *file.block;
    const IsamHeaderFixed& h = block.fixed();
    const std::uint64_t limit = file.bytes.size() / sizeof(FreeHeader) + 1;
    if (block.olderVersion()) {
        const older::OlderHeaderFixed& o = block.olderFixed();
        // Older files count record pages in their chain and on their free list, capped at one more
        // than the number of whole record pages that fit in the file.
        const std::uint64_t pages = file.bytes.size() / o.recordPageSize + 1;
        walkLinks(file, o.firstRecordPage, offsetof(older::RecordPageHeader, next), pages,
                  [&](std::uint32_t) { return ++out.recordPages, true; });
        walkLinks(file, o.firstFreeRecordPage, older::kFreeNextOffset, pages,
                  [&](std::uint32_t) { return ++out.freeRecordPages, true; });
    } else {
        out.freeClassCount = block.records->classCount();
        // All kFreeSpaceClasses header entries are walked, whatever classCount reports;
        // out.freeClasses[c] takes the list of header entry c.
        for (std::uint32_t c = 0; c < kFreeSpaceClasses; ++c) {
            FreeClassSummary& summary = out.freeClasses[c];
            walkLinks(file, h.freeClasses[c].firstAddress, offsetof(FreeHeader, nextAddress),
                      limit, [&](std::uint32_t address) {
                          const std::uint8_t* p = file.bytes.data() + address;
                          // A member whose first byte does not carry the free-slot kind makes the
                          // callback answer false, so neither it nor its bytes are counted.
                          if ((p[0] & kSlotKindMask) != kSlotFree) return false;
                          ++summary.slots;
                          // Bytes 1 to 3 hold the slot size as a 24-bit little-endian number:
                          // 0x10, 0x02, 0x00 gives 0x000210 = 528.
                          summary.bytes += std::uint32_t(p[1]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]) << 16;
                          return true;
                      });
        }
    }
    // Both versions keep the free page list, walked through the same next-address field of the
    // free header and capped by the same `limit`.
    walkLinks(file, h.firstFreePage, offsetof(FreeHeader, nextAddress), limit,
              [&](std::uint32_t address) {
                  if ((file.bytes[address] & kSlotKindMask) != kSlotFree) return false;
                  return ++out.freePages, true;
              });
}

// Copies the header's figures, then adds the key, index and free-space figures; it always returns
// POVFS_OK.
int summariseIndexed(IndexedFileView& file, FileSummary& out) {
    IsamFileBlock& block = *file.block;
    const IsamHeaderFixed& h = block.fixed();
    out.organisation = Organisation::kIndexed;
    out.olderVersion = block.olderVersion();
    out.version = h.version;
    out.fileSize = file.bytes.size();
    out.recordCount = h.recordCount;
    out.minRecordLength = h.minRecordLength;
    out.maxRecordLength = h.maxRecordLength;
    out.thirdLength = h.thirdLength;
    // Options are read with diskWord at the field's offset in the file's bytes, not taken from the
    // fixed header structure.
    out.options = file.diskWord(offsetof(IsamHeaderFixed, options));
    out.headerLength = h.headerLength;
    out.pageSize = h.pageSize;
    // A pending journal is only reported; the figures describe the file as it stands.
    out.recoveryPending = file.recoveryPending;
    summariseIndexes(file, out);
    summariseFreeSpace(file, out);
    return POVFS_OK;
}

// Opens the file a second time through the sequential view. The record count and torn tail come
// from walking the frames, so the reporter is handed to that walk.
int summariseSequential(const char* name, FileSummary& out, const ProgressReporter& progress) {
    SequentialFileView file;
    if (int st = openSequentialView(name, file)) return st;
    out.organisation = Organisation::kSequential;
    out.fileSize = file.bytes().size();
    out.minRecordLength = file.header.minRecordLength;
    out.maxRecordLength = file.header.maxRecordLength;
    out.thirdLength = file.header.thirdLength;
    out.options = std::uint32_t(file.header.options);
    out.headerLength = kSeqHeaderLength;
    // A file shorter than the fixed header cannot carry the mark, so it counts as left open by a
    // writer.
    out.writerOpenMark = file.bytes().size() < kSeqHeaderLength || file.header.writerOpenMark != 0;
    const SequentialFrames frames = walkSequentialFrames(file.bytes(), progress);
    out.recordCount = frames.records;
    // Bytes after the last whole frame form the torn tail: a 1000-byte file whose frames end at
    // 960 reports 40, and frames that end at or past the size report 0.
    out.tornTailBytes = out.fileSize > frames.end ? out.fileSize - frames.end : 0;
    return POVFS_OK;
}

}  // namespace

// Resets `out` first, so a failed open leaves every field at its default.
int summariseDataFile(const char* name, FileSummary& out, const ProgressReporter& progress) {
    out = FileSummary{};
    if (name == nullptr) return POVFS_IO_ERROR;
    IndexedFileView file;
    const int st = openIndexedView(name, file);
    if (st == POVFS_SEQUENTIAL_FILE) return summariseSequential(name, out, progress);
    if (st != POVFS_OK) return st;
    const int done = summariseIndexed(file, out);
    // For indexed files, progress is reported once, as finished, after every figure is in.
    if (progress) progress({out.fileSize, out.fileSize, out.recordCount});
    return done;
}

}  // namespace qel::filesys::inspection
