// The check of an indexed file. The live records are found by walking the file's regions
// (current files) or the record page chain (older files), not through the indexes; every
// index is then compared with them as two sorted lists of rows (key, then the record's
// address for key 0 or its primary key for the others), so each entry costs a share of a
// sort, not a tree search. Every walk is bounded by what the file can hold.
#include "inspection/indexed_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "indexed/older_format.h"
#include "inspection/finding_list.h"
#include "inspection/key_rows.h"
#include "inspection/record_regions.h"

namespace qel::filesys::inspection {

using namespace indexed;

namespace {

// Decimal text for the counts quoted in finding messages.
std::string number(std::uint64_t n) {
    return std::to_string(n);
}

// The kind of region, with its article, for messages that say what a link or a tree reached; a
// value outside the enumeration gives "a region".
const char* regionName(RegionKind kind) {
    switch (kind) {
        case RegionKind::kIndexPage: return "an index page";
        case RegionKind::kRecordSlot: return "a record slot";
        case RegionKind::kFreeSlot: return "a free slot";
        case RegionKind::kRecordPage: return "a record page";
        case RegionKind::kFreeRecordPage: return "a free page";
        case RegionKind::kUnknown: return "an unknown page";
    }
    return "a region";
}

// A record the walk of the file found: its address (the slot in current files, the data in
// older ones), its bytes, and whether its length lets its keys be read.
struct LiveRecord {
    // In current files, the start of the slot, before its 4-byte slot header. In older files, the
    // first data byte after the record header; older index 0 entries are matched against this
    // address.
    std::uint32_t address = 0;
    // Points into file_.bytes, so it is valid only while the view lives.
    const std::uint8_t* data = nullptr;
    // The data length, without the slot or record header, already accepted by lengthSound.
    std::uint32_t length = 0;
};

// Holds the state of one check. It keeps the region map from the walk of the file, per-region
// marks for tree ownership and list membership, and the live records. It also keeps index 0's
// record rows, which explain stray entries of the later indexes. run() fixes the order in which
// these are filled.
class IndexedChecker {
  public:
    // Every member refers to the caller's view and report, so both must outlive the checker; h_ is
    // bound to the block's fixed header.
    IndexedChecker(IndexedFileView& file, CheckReport& report, const ProgressReporter& progress)
        : file_(file),
          block_(*file.block),
          h_(block_.fixed()),
          report_(report),
          findings_(report),
          progress_(progress) {}

    void run() {
        report_.olderVersion = block_.olderVersion();
        report_.recoveryPending = file_.recoveryPending;
        // A class count of 1 tells the region walk that the file keeps a single free-space class.
        const RegionLayout layout{h_.headerLength, h_.pageSize, block_.olderVersion(),
                                  block_.records->classCount() == 1};
        regions_ = walkRegions(file_.bytes, layout, progress_);
        // One zeroed mark per region: pageOwner_ is set by claimPage, listed_ by the chain walk
        // and the free-list walks.
        pageOwner_.assign(regions_.regions.size(), 0);
        listed_.assign(regions_.regions.size(), 0);
        if (block_.olderVersion()) {
            walkRecordPages();
        } else {
            // For example, a 10000-byte file whose walk stops at 9000 gets one finding that 1000
            // bytes cannot be walked; only what lies before the stop is checked.
            if (!regions_.complete)
                findings_.add(FindingPlace::kFile, regions_.end, -1,
                              "the bytes at " + hexAddress(regions_.end) +
                                  " are no index page, record slot or free slot; the " +
                                  number(file_.bytes.size() - regions_.end) +
                                  " bytes from there on cannot be walked");
            collectSlots();
        }
        report_.recordsChecked = records_.size();
        report(records_.size());
        // The header's count is compared with the records that passed lengthSound, so a rejected
        // slot also shows up here.
        if (h_.recordCount != records_.size())
            findings_.add(FindingPlace::kHeader, offsetof(IsamHeaderFixed, recordCount), -1,
                          "the header counts " + number(h_.recordCount) +
                              " records, the file holds " + number(records_.size()));
        // Key 0 must be checked first: checkIndex(0) leaves byPrimary_, which strayEntry reads for
        // every other key.
        for (std::uint32_t k = 0; k < block_.keyCount(); ++k) checkIndex(k);
        // Free lists come after the chain walk and the trees. Unreached pages come last, when
        // every tree has claimed its pages.
        checkFreeLists();
        checkUnreachedPages();
        report(records_.size());
    }

  private:
    // Progress is always given as the whole file done, with the records found so far.
    void report(std::uint64_t records) {
        if (progress_) progress_({file_.bytes.size(), file_.bytes.size(), records});
    }

    // Both bounds are inclusive. With shortestRecord 10 and maxRecordLength 200, lengths of 10 and
    // 200 pass and 9 fails. A record that fails is not collected, so its index entries later come
    // out as entries without a record.
    bool lengthSound(std::uint32_t address, std::uint32_t length) {
        if (length >= h_.shortestRecord && length <= h_.maxRecordLength) return true;
        findings_.add(FindingPlace::kRecordSlot, address, -1,
                      "a record of " + number(length) + " bytes, outside the file's lengths " +
                          number(h_.shortestRecord) + " to " + number(h_.maxRecordLength));
        return false;
    }

    // Only regions of kind kRecordSlot are read; there can be no more records than regions, which
    // is why that size is reserved.
    void collectSlots() {
        records_.reserve(regions_.regions.size());
        for (const Region& r : regions_.regions) {
            if (r.kind != RegionKind::kRecordSlot) continue;
            const std::uint8_t* slot = file_.bytes.data() + r.address;
            // The slot's 24-bit size counts its 4-byte header: a size of 64 gives 60 data bytes,
            // starting at slot + 4.
            const std::uint32_t length =
                (std::uint32_t(slot[1]) | std::uint32_t(slot[2]) << 8 | std::uint32_t(slot[3]) << 16) - 4;
            if (lengthSound(r.address, length)) records_.push_back({r.address, slot + 4, length});
        }
    }

    // Older files: the record page chain, both ways, with each page's counts and records.
    void walkRecordPages() {
        // The walk ends at a link of 0 or kNoPage, at a link that starts no record page, or at a
        // page already met. Each page met is marked 1 in listed_, which finds loops and, later,
        // pages the chain never reached.
        const older::OlderHeaderFixed& o = block_.olderFixed();
        const std::uint32_t page = o.recordPageSize;
        std::uint32_t address = o.firstRecordPage, previous = older::kNoPage;
        const std::uint8_t* lastKey = nullptr;
        const Btree& index0 = *block_.indexes[0];
        const KeyTableEntry& key0 = block_.key(0);
        while (address != 0 && address != older::kNoPage) {
            const Region* r = regions_.startingAt(address);
            if (r == nullptr || r->kind != RegionKind::kRecordPage) {
                // When the head link itself is bad, previous is still kNoPage, so the finding
                // names address 0.
                findings_.add(FindingPlace::kRecordPage, previous == older::kNoPage ? 0 : previous, -1,
                              "the chain leads to " + hexAddress(address) + ", which is " +
                                  (r ? regionName(r->kind) : "no page of the file"));
                return;
            }
            std::uint8_t& seen = listed_[regions_.indexOf(r)];
            if (seen) {
                findings_.add(FindingPlace::kRecordPage, previous, -1,
                              "the chain comes back to " + hexAddress(address));
                return;
            }
            seen = 1;
            older::RecordPageHeader head;
            std::memcpy(&head, file_.bytes.data() + address, sizeof head);
            // Each page must link back to the page the walk came from; the first page's back link
            // must be kNoPage.
            if (head.previous != previous)
                findings_.add(FindingPlace::kRecordPage, address, -1,
                              "previous link " + hexAddress(head.previous) +
                                  ", the page before it is " + hexAddress(previous));
            // The records, one after the other up to the used end.
            const std::uint64_t usedEnd = head.usedEnd;
            std::uint64_t at = std::uint64_t(address) + older::kPageHeaderSize;
            std::uint32_t count = 0, last = 0;
            // The used end must lie between the end of the page header and the end of the page.
            // Otherwise the page's records are not read, and the walk still follows its next link.
            if (usedEnd < at || usedEnd > std::uint64_t(address) + page) {
                findings_.add(FindingPlace::kRecordPage, address, -1,
                              "the used space ends at " + hexAddress(usedEnd) + ", outside the page");
            } else {
                while (at < usedEnd) {
                    older::RecordHeader rh;
                    // A leftover shorter than a record header ends the page silently; a wrong
                    // record count is then caught below.
                    if (usedEnd - at < sizeof rh) break;
                    std::memcpy(&rh, file_.bytes.data() + at, sizeof rh);
                    const std::uint64_t data = at + sizeof rh;
                    // A record header must name its own page, and its length must fit before the
                    // used end; the first that does not ends the page.
                    if (rh.page != address || rh.length > usedEnd - data) {
                        findings_.add(FindingPlace::kRecordPage, address, -1,
                                      "the record header at " + hexAddress(at) +
                                          " does not fit the page");
                        break;
                    }
                    ++count;
                    last = std::uint32_t(data);
                    const std::uint8_t* bytes = file_.bytes.data() + data;
                    if (lengthSound(last, rh.length)) {
                        records_.push_back({last, bytes, rh.length});
                        const std::uint8_t* key = bytes + key0.keyOffset;
                        // lastKey carries across pages, so primary keys must rise strictly along
                        // the whole chain. An equal key, a duplicate, is reported too, and only
                        // records that pass lengthSound are compared.
                        if (lastKey && index0.compareKeys(lastKey, key, key0.keyLength) >= 0)
                            findings_.add(FindingPlace::kRecordSlot, last, 0,
                                          "the record's primary key is not above the one before it");
                        lastKey = key;
                    }
                    // The next record header begins right after this record's data.
                    at = data + rh.length;
                }
                // used counts the bytes between the page header and the used end. If the page has
                // 3000 bytes after its header and 1000 are used, the page must say 2000 bytes are
                // free.
                const std::uint64_t used = usedEnd - address - older::kPageHeaderSize;
                if (head.recordCount != count)
                    findings_.add(FindingPlace::kRecordPage, address, -1,
                                  "the page counts " + number(head.recordCount) +
                                      " records, it holds " + number(count));
                if (head.freeBytes != page - older::kPageHeaderSize - used)
                    findings_.add(FindingPlace::kRecordPage, address, -1,
                                  "the page says " + number(head.freeBytes) + " bytes are free, " +
                                      number(page - older::kPageHeaderSize - used) + " are");
                // The first and last record addresses are checked only when the page holds a
                // record: the first at kFirstRecordOffset into the page, the last at the data of
                // the final record read.
                if (count > 0 && (head.firstRecord != address + older::kFirstRecordOffset ||
                                  head.lastRecord != last))
                    findings_.add(FindingPlace::kRecordPage, address, -1,
                                  "its first or last record address is not where its records are");
            }
            // A bound on a damaged chain: once more records are collected than the file has bytes,
            // the walk gives up without the later checks.
            if (records_.size() > file_.bytes.size()) return;
            previous = address;
            address = head.next;
        }
        // Pages of records that no chain reaches, and the free record pages.
        for (std::size_t i = 0; i < regions_.regions.size(); ++i) {
            // Runs after the chain, so every record page still unmarked was never reached from its
            // head.
            const Region& r = regions_.regions[i];
            if (r.kind == RegionKind::kRecordPage && !listed_[i])
                findings_.add(FindingPlace::kRecordPage, r.address, -1,
                              "a record page that the chain of record pages does not reach");
            if (r.kind == RegionKind::kUnknown)
                findings_.add(FindingPlace::kFile, r.address, -1,
                              "the page at " + hexAddress(r.address) +
                                  " is no index page, record page or free page");
        }
        // Free record pages are marked 2 in listed_, so a chained page that also appears on this
        // list is caught as met before.
        walkFreeList(o.firstFreeRecordPage, older::kFreeNextOffset, RegionKind::kFreeRecordPage,
                     FindingPlace::kRecordPage, "free record page list", 0);
        // For older files, a walk that stops short means the file ends partway into a page.
        if (!regions_.complete)
            findings_.add(FindingPlace::kFile, regions_.end, -1,
                          "the file ends " + number(file_.bytes.size() - regions_.end) +
                              " bytes into a page");
    }

    // One index: its structure, its pages among the file's regions, its entries against the
    // records.
    void checkIndex(std::uint32_t k) {
        // Key 0's rows end in the 4-byte record address, the other keys' rows in the record's
        // primary key. So with an 8-byte key 0, key 0 rows take 12 bytes, and a 6-byte key 1 gives
        // 14-byte rows.
        Btree& tree = *block_.indexes[k];
        const std::uint32_t root = file_.diskRoot(k);
        const KeyTableEntry& key = block_.key(k);
        const std::uint32_t idLength = k == 0 ? 4 : block_.key(0).keyLength;
        KeyRows entries(key.keyLength + idLength);
        std::uint64_t entryCount = 0;
        if (root != 0) {
            // A structural finding without a page concerns the index as a whole, so it is placed
            // at the index header.
            for (const CheckFinding& f : tree.check(0))
                findings_.add(f.page ? FindingPlace::kIndexPage : FindingPlace::kIndexHeader,
                              f.page ? f.page : key.indexHeaderOffset, int(k), f.problem);
            entries.reserve(records_.size());
            TreeShape shape;
            // Every page the tree reaches is claimed, but only leaves give rows. Of each stored
            // key only keyLength bytes are kept, and of each data field only idLength; the tag is
            // the leaf page, so findings name it.
            tree.walkLevels(shape, [&](const WalkedPage& page) {
                claimPage(page.page, k);
                if (!page.leaf) return;
                for (int i = 0; i < page.count; ++i)
                    entries.add(page.keys + std::size_t(i) * tree.storedKeyLength(),
                                key.keyLength, page.data + std::size_t(i) * tree.dataSize(),
                                idLength, page.page);
            });
            if (!shape.complete)
                findings_.add(FindingPlace::kIndexHeader, key.indexHeaderOffset, int(k),
                              "the pages of the index cannot be walked to their end");
            entryCount = shape.entries;
        }
        // The entry count is compared with the header's count, not with the records found; run()
        // compares those two.
        if (entryCount != h_.recordCount)
            findings_.add(FindingPlace::kIndexHeader, key.indexHeaderOffset, int(k),
                          "the index has " + number(entryCount) + " entries, the header counts " +
                              number(h_.recordCount) + " records");
        // The record side has the same row layout as the entries. For key 0 the address goes
        // through storeU32, so it sorts and compares like the stored data; each row's tag is the
        // record's address.
        KeyRows held(entries.width());
        held.reserve(records_.size());
        for (const LiveRecord& r : records_) {
            std::uint8_t address[4];
            storeU32(address, r.address);
            held.add(r.data + key.keyOffset, key.keyLength,
                     k == 0 ? address : r.data + block_.key(0).keyOffset, idLength, r.address);
        }
        // With both sides sorted, compare() is a single merge, not a tree search for each record.
        entries.sort();
        held.sort();
        compare(k, entries, held);
        // Key 0's record rows begin with the primary key, so lowerBound on that prefix finds a
        // record by its primary key.
        if (k == 0) byPrimary_ = std::move(held);
        report(records_.size());
    }

    // A tree page must start a region the walk saw as an index page. A page already claimed, by
    // this tree or an earlier one, gets a finding, and it stays marked.
    void claimPage(std::uint32_t page, std::uint32_t k) {
        const Region* r = regions_.startingAt(page);
        if (r == nullptr || r->kind != RegionKind::kIndexPage) {
            findings_.add(FindingPlace::kIndexPage, page, int(k),
                          "the tree reaches " + hexAddress(page) + ", which is " +
                              (r ? regionName(r->kind) : "inside another region of the file"));
            return;
        }
        std::uint8_t& owner = pageOwner_[regions_.indexOf(r)];
        if (owner)
            findings_.add(FindingPlace::kIndexPage, page, int(k),
                          "the page belongs to the tree of another index too");
        owner = 1;
    }

    // Both sides sorted: an entry without its record, a record without its entry, an entry
    // twice.
    void compare(std::uint32_t k, const KeyRows& entries, const KeyRows& held) {
        // An exhausted side gives the other side's row its own finding: with entries left over, c
        // is -1; with records left over, it is 1.
        std::size_t i = 0, j = 0;
        while (i < entries.size() || j < held.size()) {
            const int c = i == entries.size() ? 1 : j == held.size() ? -1 : entries.compare(i, held, j);
            if (c == 0) {
                ++i, ++j;
                // After a match, further entries equal to the matched record's row are duplicates.
                // With entries [A, A, B] and records [A, B], the second A is reported, then B
                // matches.
                while (i < entries.size() && j > 0 && entries.compare(i, held, j - 1) == 0) {
                    findings_.add(FindingPlace::kIndexEntry, entries.tag(i), int(k),
                                  "a second entry for the record at " + hexAddress(held.tag(j - 1)));
                    ++i;
                }
            } else if (c < 0) {
                findings_.add(FindingPlace::kIndexEntry, entries.tag(i), int(k),
                              strayEntry(k, entries.row(i)));
                ++i;
            } else {
                findings_.add(FindingPlace::kRecordSlot, held.tag(j), int(k),
                              "the record is not reached from index " + number(k));
                ++j;
            }
        }
    }

    // What an entry without its record points at.
    std::string strayEntry(std::uint32_t k, const std::uint8_t* row) {
        const std::uint32_t keyLength = block_.key(k).keyLength;
        if (k == 0) {
            // For key 0, the row's id is the record address that the entry stores after its key.
            const std::uint32_t address = loadU32(row + keyLength);
            const std::string at = "entry points at " + hexAddress(address);
            // Older files match the address against the collected records by linear search; a hit
            // means the record exists but its key differs.
            if (block_.olderVersion()) {
                auto it = std::find_if(records_.begin(), records_.end(),
                                       [&](const LiveRecord& r) { return r.address == address; });
                return it != records_.end() ? at + ", whose record carries another key"
                                            : at + ", where no record of the chain begins";
            }
            // A slot that starts at the address either has another key or failed lengthSound; a
            // slot that fails is never collected, so it has no row to match.
            if (const Region* r = regions_.startingAt(address))
                return r->kind == RegionKind::kRecordSlot
                           ? at + ", whose record carries another key or a length outside the file's"
                           : at + ", which is " + regionName(r->kind);
            // An address that starts no region but falls inside one is named with that region's
            // start.
            if (const Region* r = regions_.holding(address))
                return at + ", inside " + regionName(r->kind) + " at " + hexAddress(r->address);
            return at + ", where the walk of the file found no region";
        }
        // For other keys, the entry's primary key is searched among key 0's record rows to tell a
        // wrong secondary key from a missing record.
        const std::uint32_t primaryLength = block_.key(0).keyLength;
        const std::uint8_t* primary = row + keyLength;
        const std::size_t found = byPrimary_.lowerBound(primary, primaryLength);
        if (found < byPrimary_.size() &&
            std::memcmp(byPrimary_.row(found), primary, primaryLength) == 0)
            return "the record with the entry's primary key, at " + hexAddress(byPrimary_.tag(found)) +
                   ", carries another key " + number(k);
        return "no record has the entry's primary key";
    }

    // A list of free headers: each member a free region the walk found, on no other list,
    // met once.
    void walkFreeList(std::uint32_t head, std::size_t nextOffset, RegionKind kind,
                      FindingPlace place, const std::string& list, std::uint32_t cls) {
        // On class lists, the header's firstSize predicts the first slot's size, and each slot's
        // nextSize predicts the next; lists with cls 0 start at 0 and skip this.
        const std::uint32_t classCount = block_.records->classCount();
        std::uint64_t expectedSize = cls ? h_.freeClasses[cls - 1].firstSize : 0;
        std::uint32_t from = 0;
        const std::uint32_t end = walkLinks(
            file_, head, nextOffset, regions_.regions.size() + 1, [&](std::uint32_t address) {
                const Region* r = regions_.startingAt(address);
                if (r == nullptr || r->kind != kind) {
                    const Region* around = r ? r : regions_.holding(address);
                    findings_.add(place, address, -1,
                                  "on the " + list + ", but " +
                                      (around == nullptr ? std::string("outside the walk of the file")
                                       : around->address == address
                                           ? std::string("it is ") + regionName(around->kind)
                                           : std::string("it lies inside ") +
                                                 regionName(around->kind) + " at " +
                                                 hexAddress(around->address)));
                    return false;
                }
                // listed_ holds 1 for chained record pages and 2 + cls for list members, so a
                // region met a second time, on any list or chain, is refused.
                std::uint8_t& seen = listed_[regions_.indexOf(r)];
                if (seen) {
                    findings_.add(place, from, -1,
                                  "the " + list + " comes back to " + hexAddress(address) +
                                      (seen == 1 ? "" : ", a member of another list"));
                    return false;
                }
                seen = std::uint8_t(cls + 2);
                // Size and class checks apply only to class lists in a file that keeps more than
                // one class.
                if (cls != 0 && classCount != 1) {
                    if (r->size != expectedSize)
                        findings_.add(place, address, -1,
                                      "the slot has " + number(r->size) + " bytes, the link to it says " +
                                          number(expectedSize));
                    // Classes are chosen by data size: the slot size less its 4-byte header.
                    if (block_.records->classOf(r->size - 4) != cls)
                        findings_.add(place, address, -1,
                                      "a slot of " + number(r->size) + " bytes does not belong in class " +
                                          number(cls));
                    expectedSize = loadU32(file_.bytes.data() + address + offsetof(FreeHeader, nextSize));
                }
                // On the free page list of a current file, each member must be exactly one page
                // long.
                if (kind == RegionKind::kFreeSlot && cls == 0 && r->size != h_.pageSize)
                    findings_.add(place, address, -1,
                                  "a free page of " + number(r->size) + " bytes, pages have " +
                                      number(h_.pageSize));
                // from remembers the last member accepted, so a bad link or a loop is reported at
                // the member whose link led there.
                from = address;
                return true;
            });
        // A nonzero end from walkLinks is reported as the list leading out of the file, at the
        // last member accepted.
        if (end != 0)
            findings_.add(place, from, -1,
                          "the " + list + " leads to " + hexAddress(end) + ", outside the file");
    }

    // Each class entry in the header takes 8 bytes, so a stray head on class 3 of a one-class file
    // is reported at freeClasses + 16 and its list is not walked.
    void checkFreeLists() {
        if (!block_.olderVersion()) {
            for (std::uint32_t c = 1; c <= kFreeSpaceClasses; ++c) {
                const std::uint32_t head = h_.freeClasses[c - 1].firstAddress;
                if (head != 0 && block_.records->classCount() == 1 && c != 1) {
                    findings_.add(FindingPlace::kHeader,
                                  offsetof(IsamHeaderFixed, freeClasses) + 8 * (c - 1), -1,
                                  "free space class " + number(c) + " lists " + hexAddress(head) +
                                      ", the file keeps one class");
                    continue;
                }
                walkFreeList(head, offsetof(FreeHeader, nextAddress), RegionKind::kFreeSlot,
                             FindingPlace::kFreeSlot, "list of free space class " + number(c), c);
            }
        }
        // The free page list is walked for both versions; in older files its members must be free
        // record pages.
        walkFreeList(h_.firstFreePage, offsetof(FreeHeader, nextAddress),
                     block_.olderVersion() ? RegionKind::kFreeRecordPage : RegionKind::kFreeSlot,
                     FindingPlace::kFreePage, "free page list", 0);
    }

    // An index page that no tree claimed is reported with the key that pageOwnerKey reads from the
    // page itself.
    void checkUnreachedPages() {
        for (std::size_t i = 0; i < regions_.regions.size(); ++i) {
            const Region& r = regions_.regions[i];
            if (r.kind == RegionKind::kIndexPage && !pageOwner_[i])
                findings_.add(FindingPlace::kIndexPage, r.address,
                              pageOwnerKey(file_.bytes.data() + r.address),
                              "an index page that no index reaches");
        }
    }

    IndexedFileView& file_;
    IsamFileBlock& block_;
    const IsamHeaderFixed& h_;
    CheckReport& report_;
    FindingList findings_;
    const ProgressReporter& progress_;
    RegionMap regions_;
    // 1 once claimPage has accepted the page for some tree.
    std::vector<std::uint8_t> pageOwner_;  // per region: an index page some tree reaches
    // 1 for a page on the record page chain, 2 + class for a member of a free list (2 for the page
    // lists).
    std::vector<std::uint8_t> listed_;     // per region: on a free list (2 + class) or chained
    std::vector<LiveRecord> records_;
    // Starts with width 0 and is filled by checkIndex(0) before any other key needs it.
    KeyRows byPrimary_{0};  // index 0's record side, sorted by primary key
};

}  // namespace

// Each call builds a fresh checker, so nothing carries over between files; run() appends to the
// caller's report.
void checkIndexedFile(IndexedFileView& file, CheckReport& report,
                      const ProgressReporter& progress) {
    IndexedChecker(file, report, progress).run();
}

}  // namespace qel::filesys::inspection
