#include "indexed/indexed_open.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "indexed/isam_status.h"
#include "indexed/recovery.h"
#include "indexed/write_back_setting.h"
#include "platform/file.h"
#include "sync_setting.h"

namespace qel::filesys::indexed {

namespace {

constexpr std::uint32_t kMaxPageSize = 1u << 20;

// The header of a file written by another system or damaged: every offset and length the
// rest of the library follows must lie inside the image and agree with the key table.
bool headerIsSound(const IsamFileBlock& b) {
    const IsamHeaderFixed& h = b.fixed();
    const std::uint32_t length = h.headerLength;
    const std::uint32_t n = h.keyCount;
    if (n < 1 || n > kMaxKeys) return false;
    if (kKeyTableOffset + 16 * n > length) return false;
    if (h.pageSize < 4096 || h.pageSize > kMaxPageSize) return false;
    if (h.maxRecordLength < h.shortestRecord) return false;
    const KeyTableEntry& primary = b.key(0);
    for (std::uint32_t k = 0; k < n; ++k) {
        const KeyTableEntry& key = b.key(k);
        if (key.indexHeaderOffset < kKeyTableOffset + 16 * n || key.indexHeaderOffset % 4 != 0 ||
            std::uint64_t(key.indexHeaderOffset) + kIndexHeaderSize > length)
            return false;
        if (key.keyLength < 1 || key.keyLength > kMaxKeyLength) return false;
        if (std::uint32_t(key.keyOffset) + key.keyLength > h.shortestRecord) return false;
        if (key.keyType == kKeyTypeNumber && key.keyLength != 4) return false;
        const auto* ih =
            reinterpret_cast<const IndexHeader*>(b.image.data() + key.indexHeaderOffset);
        if (std::memcmp(ih->tag, kIndexHeaderTag, sizeof ih->tag) != 0) return false;
        const bool dups = (ih->flags & kIndexDuplicates) != 0;
        if (ih->storedKeyLength != key.keyLength + (dups ? kDuplicateSuffixSize : 0u)) return false;
        if (ih->dataSize != (k == 0 ? 4u : primary.keyLength)) return false;
        if ((ih->flags & kIndexKeyTypeMask) != key.keyType) return false;
        if (ih->pageSize < 4096 || ih->pageSize > h.pageSize) return false;
    }
    return true;
}

}  // namespace

namespace {

// What create asks of each key beyond what open checks in the header it builds: a 1-based
// position and a known type.
bool keyDescriptionsKnown(const KeyDescription* descriptions, int n) {
    for (int i = 0; i < n; ++i) {
        if (descriptions[i].position == 0) return false;
        if (descriptions[i].type != kKeyTypeBytes && descriptions[i].type != kKeyTypeNumber)
            return false;
    }
    return true;
}

// The header image of a new file, in `block.image`. Returns 0 or the status create gives.
int buildHeader(const FileAttributes& attributes, IsamFileBlock& block, bool olderVersion) {
    const int n = attributes.numberOfKeys;
    if (n < 1 || n > int(kMaxKeys)) return POVFS_BAD_KEY_COUNT;
    const KeyDescription* descriptions = reinterpret_cast<const KeyDescription*>(&attributes + 1);
    if (!keyDescriptionsKnown(descriptions, n)) return POVFS_NOT_OUR_FILE;
    const HeaderLayout layout = headerLayout(std::uint32_t(n));
    std::vector<std::uint8_t>& image = block.image;
    image.assign(layout.headerLength, 0);
    auto& h = *reinterpret_cast<IsamHeaderFixed*>(image.data());
    h.headerLength = layout.headerLength;
    // An empty file of the older version differs only in its version word: its first open
    // lays out the indexes and record pages by the older rules.
    h.version = olderVersion ? kOlderVersion : kCurrentVersion;
    std::memcpy(h.tag, kIndexedTag, sizeof h.tag);
    h.byteOrder = kByteOrderWord;
    h.perOpenOpenFlags = 1;
    h.minRecordLength = attributes.minRecordLength;
    h.maxRecordLength = attributes.maxRecordLength;
    h.thirdLength = attributes.thirdLength;
    h.keyCount = std::uint32_t(n);
    h.options = std::uint16_t(attributes.options) & ~kOptionOlderVersion;
    h.keyTableOffset = kKeyTableOffset;

    auto* table = reinterpret_cast<KeyTableEntry*>(image.data() + kKeyTableOffset);
    std::uint32_t shortest = 0;
    for (int i = 0; i < n; ++i) {
        KeyTableEntry& e = table[i];
        e.keyOffset = std::uint16_t(descriptions[i].position - 1);
        e.keyLength = descriptions[i].length;
        e.flags = descriptions[i].flags;
        e.keyType = descriptions[i].type;
        shortest = std::max(shortest, std::uint32_t(e.keyOffset) + e.keyLength);
    }
    h.shortestRecord = shortest;

    for (int i = 0; i < n; ++i) {
        const std::uint32_t offset =
            layout.indexHeadersOffset + kIndexHeaderSize * std::uint32_t(i);
        table[i].indexHeaderOffset = offset;
        const std::uint32_t optionWord =
            ((table[i].flags & kKeyAllowsDuplicates) ? kCreateDuplicates : 0u) |
            std::uint32_t(i) << 16 | table[i].keyType;
        const std::uint32_t dataSize = i == 0 ? 4u : table[0].keyLength;
        const std::uint32_t pageSize =
            Btree::createIndexHeader(reinterpret_cast<IndexHeader*>(image.data() + offset),
                                     optionWord, table[i].keyLength, dataSize, offset);
        if (pageSize == 0) return POVFS_NOT_OUR_FILE;
        h.pageSize = std::max(h.pageSize, pageSize);
    }
    // A file that open would not take is not made.
    return headerIsSound(block) ? POVFS_OK : POVFS_NOT_OUR_FILE;
}

}  // namespace

// Everything is checked before the file is touched: a refused create leaves no new file and
// an old one as it was.
int createIndexedFile(const FileAttributes& attributes, const char* name, std::uint8_t option,
                      bool olderVersion) {
    IsamFileBlock header;
    try {
        if (int st = buildHeader(attributes, header, olderVersion)) return st;
    } catch (const std::bad_alloc&) {
        return POVFS_OUT_OF_MEMORY;
    }
    // Open would refuse a record area for longer records.
    if (attributes.maxRecordLength > RecordArea::kLongestRecord) return POVFS_OUT_OF_MEMORY;
    if (option == POVFS_ISAM_CREATE_NEW && platform::File::exists(name)) return POVFS_FILE_EXISTS;
    DataFile file;
    if (int err = platform::File::create(name, file.file)) return statusFromSystemError(err);
    if (int st = discardIndexedJournal(name, durableWritesRequested())) {
        file.close();
        return st;
    }
    int writeErr = file.write(0, header.image);
    // A durable writer's journal starts from this file: it must be on disk first.
    if (!writeErr && durableWritesRequested()) {
        writeErr = file.file.syncData();
        if (!writeErr) writeErr = platform::File::syncDirectoryOf(name);
    }
    int closeErr = file.close();
    if (writeErr) return statusFromSystemError(writeErr);
    if (closeErr) return statusFromSystemError(closeErr);
    return POVFS_OK;
}

namespace {

// Reads the header of the file open in `block` into its image and checks it. The requests
// say on stdout why a version is refused; the tools keep their stdout for their report.
int readHeader(IsamFileBlock& block, const char* name, bool sayWhy = true) {
    std::uint8_t first[12];
    std::size_t got = 0;
    if (block.file.read(0, first, got) != 0 || got < sizeof first) return POVFS_IO_ERROR;
    // A sequential file is recognised by its tag before its header length is judged.
    if (std::memcmp(first + 8, kSequentialTag, 4) == 0) return POVFS_SEQUENTIAL_FILE;
    const std::uint32_t length = loadU32(first);
    if (length < kMinHeaderLength || length > kMaxHeaderLength) return POVFS_NOT_OUR_FILE;

    try {
        block.image.assign(std::max<std::uint32_t>(length, sizeof(IsamHeaderFixed)), 0);
    } catch (const std::bad_alloc&) {
        return POVFS_OUT_OF_MEMORY;
    }
    std::memcpy(block.image.data(), first, sizeof first);
    // Bytes 12 to 15 are never read.
    if (block.file.read(16, std::span(block.image.data() + 16, length - 16), got) != 0 ||
        got != length - 16)
        return POVFS_ACCESS_DENIED;

    const IsamHeaderFixed& h = block.fixed();
    if (std::memcmp(h.tag, kIndexedTag, 3) != 0 || h.tag[3] != kIndexedTag[3])
        return POVFS_NOT_OUR_FILE;
    if (h.version < kOlderVersion) {
        if (!sayWhy) return POVFS_NOT_OUR_FILE;
        std::printf("file %s has wrong version: is %x, should be %x\n", name, h.version,
                    kCurrentVersion);
        std::fflush(stdout);
        return POVFS_NOT_OUR_FILE;
    }
    if (length < sizeof(IsamHeaderFixed) || !headerIsSound(block)) return POVFS_NOT_OUR_FILE;
    return POVFS_OK;
}

// Sets the per-open state, the record area and one index per key.
// `asItStands` (the tools' open) keeps an index whose root page cannot be read, so that the
// check can say what is wrong with it rather than give up on the file.
int setUpArea(IsamFileBlock& block, std::uint8_t mode, bool forWriting, bool asItStands = false) {
    IsamHeaderFixed& h = block.fixed();
    block.openFlags = forWriting ? kOpenedForWriting : kOpenedForInput;
    if (mode & POVFS_OPEN_SEQUENTIAL_OUTPUT) block.openFlags |= kSequenceCheckCurrent;
    if (mode & POVFS_OPEN_EXTEND_BY_KEY) block.openFlags |= kSequenceCheckHighest;
    h.options = (h.options & 1u) | (h.version == kOlderVersion ? kOptionOlderVersion : 0u);
    h.perOpenField32 = 0;

    // A file of the older version keeps its records in record pages, whose size may raise
    // the file's page size; its record area then only allocates index pages.
    const bool older = block.olderVersion();
    older::PageGeometry geometry;
    if (older) {
        if (IndexResult r = RecordPages::geometryFor(h.maxRecordLength, h.pageSize, geometry);
            failed(r))
            return statusFromIndexResult(r);
        older::OlderHeaderFixed& o = block.olderFixed();
        const bool holdsRecords = o.recordCount != 0 || o.firstRecordPage != 0;
        if (holdsRecords && o.recordPageSize != geometry.pageSize)
            return statusFromIndexResult(IndexResult::kPageSizeMismatch);
        o.recordPageSize = geometry.pageSize;
        h.pageSize = geometry.pageSize;
    }
    block.records = std::make_unique<RecordArea>(block.file, h, forWriting);
    if (int st = block.records->setUp()) return st;
    if (older) {
        block.pages = std::make_unique<RecordPages>(block.file, block.olderFixed(), *block.records,
                                                    block.key(0).keyOffset, block.key(0).keyLength);
        if (IndexResult r = block.pages->setUp(geometry); failed(r))
            return statusFromIndexResult(r);
    }

    for (std::uint32_t k = 0; k < block.keyCount(); ++k) {
        const KeyTableEntry& key = block.key(k);
        const std::uint32_t optionWord =
            (forWriting ? kOpenWritable : 0u) |
            ((key.flags & kKeyAllowsDuplicates) ? kOpenDuplicates : 0u) | key.keyType;
        auto index = std::make_unique<Btree>();
        IndexResult result =
            index->open(block.indexHeader(k), block, h.pageSize, optionWord, older);
        if (failed(result) && !(asItStands && index->rootUnreadable()))
            return statusFromIndexResult(result);
        block.indexes.push_back(std::move(index));
    }
    if (block.pages) block.pages->attachIndex0(*block.indexes[0]);
    return POVFS_OK;
}

// An input open that finds a journal left behind brings the file back first, under the
// exclusive lock for as long as that takes; while a writer has the file open that lock
// cannot be had and the open returns 18, as it always did.
int recoverBeforeInput(const char* name, bool durable) {
    if (!platform::File::exists(Journal::nameFor(name).c_str())) return POVFS_OK;
    platform::File file;
    if (int err = platform::File::open(name, platform::FileAccess::kReadWriteExclusive, file))
        return statusFromSystemError(err);
    const int st = recoverIndexedFile(name, file, durable);
    file.close();
    return st;
}

}  // namespace

void dropOpenState(IsamFileBlock& block) {
    block.indexes.clear();
    block.heldPages.clear();
    block.pages.reset();
    block.records.reset();
    block.file.view.reset();
    block.file.journal = nullptr;
    block.journal.reset();  // closes the journal, which stays on disk
}

int openIndexedFile(const char* name, std::uint8_t mode, std::unique_ptr<IsamFileBlock>& out) {
    out.reset();
    const std::uint8_t access = mode & POVFS_OPEN_MODE_MASK;
    if (access == 1) return POVFS_BAD_REQUEST;
    auto block = std::make_unique<IsamFileBlock>();
    const bool forWriting = access != POVFS_OPEN_INPUT;
    block->name = name;
    block->durable = durableWritesRequested();
    block->heldPages.setBudget(writeBackBudgetBytes());
    if (int err = platform::File::open(name,
                                       forWriting ? platform::FileAccess::kReadWriteExclusive
                                                  : platform::FileAccess::kReadShared,
                                       block->file.file))
        return statusFromSystemError(err);
    if (forWriting) {
        if (int st = recoverIndexedFile(name, block->file.file, block->durable)) return st;
    } else {
        // A journal beside a file that nobody writes (the shared lock was had) is the leftover
        // of a writer that died: the file is brought back first.
        if (platform::File::exists(Journal::nameFor(name).c_str())) {
            block->file.file.close();
            if (int st = recoverBeforeInput(name, block->durable)) return st;
            if (int err =
                    platform::File::open(name, platform::FileAccess::kReadShared, block->file.file))
                return statusFromSystemError(err);
        }
        // Nobody writes a file opened for input: it is read through a view (reads that fall
        // outside it, or a view that cannot be had, go to the file).
        block->file.view.map(block->file.file.descriptor(), UINT64_MAX);
    }
    if (int st = readHeader(*block, name)) return st;

    if (forWriting) {
        // The journal starts from the file as it is now: with durable writes that must be
        // on disk first (a non-durable writer may have left it in the system's cache only).
        if (block->durable) {
            if (int err = block->file.file.syncData()) return statusFromSystemError(err);
        }
        std::uint64_t end = 0;
        if (int err = block->file.size(end)) return statusFromSystemError(err);
        if (int err = Journal::start(Journal::nameFor(name), end, block->durable, block->journal))
            return statusFromSystemError(err);
        block->file.journal = block->journal.get();
    }
    if (int st = setUpArea(*block, mode, forWriting)) {
        if (forWriting) {
            // Whatever the failed open wrote goes again with its journal.
            dropOpenState(*block);
            recoverIndexedFile(name, block->file.file, block->durable);
        }
        return st;
    }
    out = std::move(block);
    return POVFS_OK;
}

int openIndexedHeaderOnly(const char* name, std::unique_ptr<IsamFileBlock>& out,
                          bool& recoveryPending) {
    out.reset();
    auto block = std::make_unique<IsamFileBlock>();
    block->name = name;
    recoveryPending = platform::File::exists(Journal::nameFor(name).c_str());
    if (int err = platform::File::open(name, platform::FileAccess::kReadShared, block->file.file))
        return statusFromSystemError(err);
    block->file.view.map(block->file.file.descriptor(), UINT64_MAX);
    if (int st = readHeader(*block, name, false)) return st;
    block->openFlags = kOpenedForInput;
    out = std::move(block);
    return POVFS_OK;
}

int openIndexedFileAsIs(const char* name, std::unique_ptr<IsamFileBlock>& out,
                        bool& recoveryPending) {
    std::unique_ptr<IsamFileBlock> block;
    if (int st = openIndexedHeaderOnly(name, block, recoveryPending)) return st;
    if (int st = setUpArea(*block, POVFS_OPEN_INPUT, false, true)) return st;
    out = std::move(block);
    return POVFS_OK;
}

int reloadForRecovery(IsamFileBlock& block) {
    if (int st = readHeader(block, block.name.c_str())) return st;
    return setUpArea(block, POVFS_OPEN_INPUT_OUTPUT, true);
}

int writeOpenState(IsamFileBlock& block) {
    if (int st = block.records->flush()) return st;
    if (block.pages) {
        if (int st = block.pages->flush(false)) return st;
    }
    for (auto& index : block.indexes)
        if (IndexResult r = index->flush(); failed(r)) return statusFromIndexResult(r);
    if (int err = block.writeHeldPages()) return statusFromSystemError(err);
    block.storePerOpenFields();
    if (int err = block.file.write(0, block.image)) return statusFromSystemError(err);
    if (block.durable) {
        if (int err = block.file.file.syncData()) return statusFromSystemError(err);
    }
    return POVFS_OK;
}

int checkpointIndexedFile(IsamFileBlock& block) {
    if (int st = writeOpenState(block)) return st;
    std::uint64_t end = 0;
    if (int err = block.file.size(end)) return statusFromSystemError(err);
    if (int err = block.journal->checkpoint(end)) {
        // The journal's header may be half new: only a recovery can be trusted now.
        block.failed = true;
        return statusFromSystemError(err);
    }
    return POVFS_OK;
}

int closeIndexedFile(IsamFileBlock& block) {
    if (!block.writable()) {
        dropOpenState(block);
        return block.file.close() != 0 ? POVFS_IO_ERROR : POVFS_OK;
    }
    if (!block.failed) {
        int st = block.records->writeBack();
        if (st == POVFS_OK && block.pages) st = block.pages->flush(true);
        for (auto& index : block.indexes)
            if (failed(index->close()) && st == POVFS_OK) st = POVFS_IO_ERROR;
        if (st == POVFS_OK) {
            if (int err = block.writeHeldPages()) st = statusFromSystemError(err);
        }
        if (st == POVFS_OK) {
            block.storePerOpenFields();
            if (int err = block.file.write(0, block.image)) st = statusFromSystemError(err);
        }
        if (st == POVFS_OK && block.durable) {
            if (int err = block.file.file.syncData()) st = statusFromSystemError(err);
        }
        if (st != POVFS_OK) {
            // The indexes have let their pages go: the retried close works from the journal.
            block.failed = true;
            return st;
        }
        // Everything is in the data file: the journal has done its work.
        block.file.journal = nullptr;
        if (int err = block.journal->remove()) {
            // A journal that stays only makes the next recovery redo what is done; the
            // retried close takes that path at once.
            dropOpenState(block);
            block.failed = true;
            const int st2 = statusFromSystemError(err);
            return st2 == POVFS_OK ? POVFS_IO_ERROR : st2;
        }
        dropOpenState(block);
        return block.file.close() != 0 ? POVFS_IO_ERROR : POVFS_OK;
    }
    // What is in memory cannot be trusted: the file goes back to its last checkpoint and
    // the requests that succeeded since are replayed from the journal.
    dropOpenState(block);
    if (int st = recoverIndexedFile(block.name.c_str(), block.file.file, block.durable)) {
        // A file that cannot be mended is let go (with its journal), not held for ever.
        if (st == POVFS_FILE_DAMAGED) block.file.close();
        return st;
    }
    return block.file.close() != 0 ? POVFS_IO_ERROR : POVFS_OK;
}

}  // namespace qel::filesys::indexed
