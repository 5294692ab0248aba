// The indexed side of the rebuild: every live record the region walk finds, sorted by
// primary key and written into a new file of the same attributes through the library's
// own write request, so that the new file's indexes and free lists are made afresh.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "indexed/indexed_open.h"
#include "indexed/indexed_requests.h"
#include "indexed/record_pages.h"
#include "inspection/rebuild_parts.h"
#include "inspection/region_walk.h"
#include "povroqfs.h"

namespace qel::filesys::inspection {

using indexed::IsamFileBlock;
using walk::FileShape;
using walk::Region;
using walk::RegionKind;
using walk::RegionWalk;
using walk::wholeFileBytes;

namespace {

// One live record copied out of the source mapping, so that it outlives the source, which is
// closed before the new file is written.
struct FoundRecord {
    std::uint64_t address;  // of its slot (or its record header in a record page)
    std::vector<std::uint8_t> bytes;
};

// The source's attributes as get-attributes gives them, every key included.
std::vector<std::uint8_t> attributesOf(IsamFileBlock& block) {
    // Room for the fixed attributes and one key description per key, with at least one: with 3
    // keys, sizeof(FileAttributes) + 3 * sizeof(KeyDescription).
    std::vector<std::uint8_t> raw(sizeof(FileAttributes) +
                                  sizeof(KeyDescription) * std::max<std::uint32_t>(block.keyCount(), 1));
    indexed::getAttributes(block, raw.data(), std::uint32_t(raw.size()), nullptr);
    auto* attributes = reinterpret_cast<FileAttributes*>(raw.data());
    // The new file starts empty, so no count is carried over; the older-version option is cleared
    // here because the version reaches the create through its own argument.
    attributes->recordCount = 0;
    attributes->options = std::int16_t(attributes->options & ~indexed::kOptionOlderVersion);
    return raw;
}

// Orders records by primary key as the index compares it: bytewise, or as an unsigned
// 32-bit number for a number key.
class PrimaryKeyOrder {
  public:
    // Copies the primary key's offset, length and type, so the order still works after the source
    // block is released.
    explicit PrimaryKeyOrder(const indexed::KeyTableEntry& key)
        : offset_(key.keyOffset), length_(key.keyLength),
          number_(key.keyType == indexed::kKeyTypeNumber) {}
    int compare(const FoundRecord& a, const FoundRecord& b) const {
        const std::uint8_t* x = a.bytes.data() + offset_;
        const std::uint8_t* y = b.bytes.data() + offset_;
        if (number_) {
            // A number key reads 4 bytes at the offset, whatever its length, and compares them
            // unsigned: 5 against 9 gives -1, and 0xFFFFFFFF against 1 gives 1.
            const std::uint32_t u = indexed::loadU32(x), v = indexed::loadU32(y);
            return u < v ? -1 : u > v ? 1 : 0;
        }
        return std::memcmp(x, y, length_);
    }
    bool operator()(const FoundRecord& a, const FoundRecord& b) const { return compare(a, b) < 0; }

  private:
    std::uint32_t offset_;
    std::uint32_t length_;
    bool number_;
};

// Gives words for the three statuses on which the write loop drops a record; any other status is
// shown by its number.
std::string describeStatus(int status) {
    switch (status) {
        case POVFS_DUPLICATE_KEY: return "refused: a key that allows no duplicates is taken";
        case POVFS_RECORD_TOO_SHORT: return "refused: the record is outside the length limits";
        case POVFS_OLD_RECORD_TOO_LONG: return "refused: the record does not fit a record page";
        default: return "refused by the new file, status " + std::to_string(status);
    }
}

// Every live record of the source, and what could not be read, into `report`.
std::vector<FoundRecord> collectRecords(IsamFileBlock& block, RebuildReport& report,
                                        const ProgressReporter& progress) {
    const indexed::IsamHeaderFixed& header = block.fixed();
    FileShape shape;
    shape.headerLength = header.headerLength;
    shape.pageSize = header.pageSize;
    shape.shortestRecord = header.shortestRecord;
    shape.maxRecordLength = header.maxRecordLength;
    shape.olderVersion = block.olderVersion();
    if (shape.olderVersion) {
        // P as the file keeps it; a file that never held a record may not have it yet.
        shape.pageSize = block.olderFixed().recordPageSize;
        // When the file keeps no P, it is computed from the longest record and the header's page
        // size; if that computation fails, the page size stays 0.
        indexed::older::PageGeometry geometry;
        if (shape.pageSize == 0 &&
            !indexed::failed(indexed::RecordPages::geometryFor(header.maxRecordLength,
                                                               header.pageSize, geometry)))
            shape.pageSize = geometry.pageSize;
    }

    const std::span<const std::uint8_t> bytes = wholeFileBytes(block.file);
    std::vector<FoundRecord> found;
    // The walk reads the file region by region from the shape alone, not through the indexes, so a
    // record that no index reaches is still found.
    RegionWalk walk(bytes, shape);
    Region region;
    std::uint64_t steps = 0;
    while (walk.next(region)) {
        switch (region.kind) {
            case RegionKind::kRecordSlot:
            case RegionKind::kPageRecord:
                found.push_back({region.address, {region.record.begin(), region.record.end()}});
                break;
            case RegionKind::kUnreadable:
                // Stretches that hold no sound slot or page are reported with their length, under
                // the place that matches the file version, and are then skipped.
                noteDropped(report, shape.olderVersion ? FindingPlace::kRecordPage
                                                       : FindingPlace::kRecordSlot,
                            region.address,
                            std::to_string(region.length) +
                                " bytes hold no sound slot or page (torn, damaged or never "
                                "written): skipped");
                break;
            default:
                break;
        }
        // Every 4096th region, of any kind, reports the walk position, the file size and the
        // records found so far.
        if (progress && ++steps % kProgressEvery == 0)
            progress({walk.position(), bytes.size(), found.size()});
    }
    report.bytesSkipped = walk.bytesSkipped();
    return found;
}

}  // namespace

int rebuildIndexedFile(const char* source, const char* target, RebuildReport& report,
                       const ProgressReporter& progress) {
    std::unique_ptr<IsamFileBlock> block;
    bool journalPending = false;
    // Only the header is opened; the records come from the walk, not from the indexes.
    if (int st = indexed::openIndexedHeaderOnly(source, block, journalPending)) return st;
    report.olderVersion = block->olderVersion();
    std::vector<std::uint8_t> attributes = attributesOf(*block);
    // Key 0 is taken as the primary key; its order and its duplicate flag are read now, before the
    // block is released.
    const PrimaryKeyOrder order(block->key(0));
    const bool primaryDuplicates = (block->key(0).flags & indexed::kKeyAllowsDuplicates) != 0;
    const std::uint64_t sourceSize = block->file.view.size();
    std::vector<FoundRecord> records = collectRecords(*block, report, progress);
    block->file.close();
    block.reset();

    // Ascending primary key: the fastest order to write; equal keys keep their file order.
    std::stable_sort(records.begin(), records.end(), order);

    // The create is told to make a new file; any failure status is returned before anything is
    // written.
    if (int st = indexed::createIndexedFile(*reinterpret_cast<FileAttributes*>(attributes.data()),
                                            target, POVFS_ISAM_CREATE_NEW, report.olderVersion))
        return st;
    void* handle = nullptr;
    if (int st = _povpIsam(POVFS_ISAM_OPEN, &handle, nullptr, nullptr, const_cast<char*>(target),
                           POVFS_OPEN_INPUT_OUTPUT))
        return st;
    const FoundRecord* lastKept = nullptr;
    std::vector<char> keyArea(512);
    for (const FoundRecord& record : records) {
        // Sorting puts equal primary keys next to each other, so comparing with the last kept
        // record catches each repeat of a key already written: with keys A, A, B, the second A is
        // dropped.
        if (!primaryDuplicates && lastKept && order.compare(*lastKept, record) == 0) {
            ++report.recordsDropped;
            noteDropped(report, FindingPlace::kRecordSlot, record.address,
                        "a second record with the same primary key");
            continue;
        }
        // Each write gets its own copy, so the sorted record that lastKept may point at stays as
        // it was read.
        std::vector<std::uint8_t> bytes = record.bytes;
        std::uint32_t length = std::uint32_t(bytes.size());
        const int st = _povpIsam(POVFS_ISAM_WRITE, &handle, bytes.data(), &length,
                                 keyArea.data(), 0);
        // A duplicate on an alternate key is treated as written: it counts as kept and becomes the
        // record that later ones are compared with.
        if (st == POVFS_OK || st == POVFS_DUPLICATE_ALTERNATE) {
            ++report.recordsKept;
            lastKept = &record;
        } else if (st == POVFS_DUPLICATE_KEY || st == POVFS_RECORD_TOO_SHORT ||
                   st == POVFS_OLD_RECORD_TOO_LONG) {
            // A record the new file refuses is dropped and listed, and the rebuild goes on.
            ++report.recordsDropped;
            noteDropped(report, FindingPlace::kRecordSlot, record.address, describeStatus(st));
        } else {
            // Any other status ends the rebuild: the target is closed, a second time only if the
            // handle is still set, and the write's status is returned.
            _povpIsam(POVFS_ISAM_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
            if (handle) _povpIsam(POVFS_ISAM_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
            return st;
        }
    }
    if (int st = _povpIsam(POVFS_ISAM_CLOSE, &handle, nullptr, nullptr, nullptr, 0)) {
        if (handle) _povpIsam(POVFS_ISAM_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
        return st;
    }
    // A last report marks the whole source as done, with the number of records kept.
    if (progress) progress({sourceSize, sourceSize, report.recordsKept});
    return POVFS_OK;
}

}  // namespace qel::filesys::inspection
