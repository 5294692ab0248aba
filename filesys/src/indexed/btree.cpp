// The B+ tree of one index: creating its header, opening and closing it, page access
// through the cache, the page layout as seen by the tree, and key comparison.
#include "btree.h"
#include "btree_page.h"

#include <algorithm>
#include <cstring>

namespace qel::filesys::indexed {

using enum IndexResult;
namespace cond = search_condition;

namespace {

// Bounds on the page size that open accepts, both for a new index (the file's page size) and for
// the page size stored in an existing header.
constexpr std::uint32_t kSmallestPage = 1024;
constexpr std::uint32_t kLargestPage = 1u << 22;

}  // namespace

// Gives (pageSize - 20) / entrySize entries, less a reserve of 2 under the newer rule, rounded
// down to an odd count. For example, page 4096 with 16-byte entries gives 254: the older rule
// makes it 253, the newer one 252 and then 251. A zero entry size or a page under 20 bytes yields
// 0.
std::uint32_t indexPageCapacity(std::uint32_t pageSize, std::uint32_t entrySize, bool olderRule) {
    if (entrySize == 0 || pageSize < 20) return 0;
    std::uint32_t c = (pageSize - 20) / entrySize;
    if (!olderRule) c = c >= 2 ? c - 2 : 0;
    if (c % 2 == 0 && c > 0) --c;
    return c;
}

// Internal entries are the stored key plus a 4-byte child address, and leaf entries are the stored
// key plus the data item. For key 100 and data 100 under the newer rule, a leaf holds 17 at 4096
// and 37 at 8192, both below the 42 the loop needs, and 79 at 16384. The returned page size is
// therefore 16384, with leafMax 78 and leafMin 39.
std::uint32_t Btree::createIndexHeader(IndexHeader* header, std::uint32_t optionWord,
                                       std::uint32_t keyLength, std::uint32_t dataSize,
                                       std::uint32_t headerOffset) {
    if (header == nullptr) return kIndexHeaderSize;
    if (keyLength > kMaxKeyLength || dataSize < 1 || dataSize > 255) return 0;
    std::memset(header, 0, sizeof(IndexHeader));
    std::memcpy(header->tag, kIndexHeaderTag, sizeof(header->tag));
    // Bits 16-23 of the option word; the cast drops any higher bits.
    header->keyNumber = std::uint8_t(optionWord >> 16);
    header->storedKeyLength = keyLength;
    header->dataSize = dataSize;
    header->flags = optionWord & kIndexKeyTypeMask;
    if (optionWord & kCreateDuplicates) {
        header->flags |= kIndexDuplicates;
        // Capacities below are computed on this stored length, so the duplicate suffix takes page
        // room like the rest of the key.
        header->storedKeyLength += kDuplicateSuffixSize;
    }
    const bool older = optionWord & kCreateOlderCapacity;
    if (older) header->flags |= kIndexOlderCapacity;
    std::uint32_t pageSize = 4096;
    for (;;) {
        const std::uint32_t ci = indexPageCapacity(pageSize, header->storedKeyLength + 4, older);
        const std::uint32_t cl =
            indexPageCapacity(pageSize, header->storedKeyLength + dataSize, older);
        header->internalMaxKeys = ci - 1;
        header->internalMinKeys = ci / 2;
        header->leafMaxKeys = cl - 1;
        header->leafMinKeys = cl / 2;
        if (ci / 2 >= 21 && cl / 2 >= 21) break;
        pageSize *= 2;
    }
    header->pageSize = pageSize;
    header->headerOffset = headerOffset;
    return pageSize;
}

Btree::~Btree() {
    // Only releases the cache; pages are written back by close, not here.
    cache_.release();
}

// ---------------------------------------------------------------------------------------
// Open and close

IndexResult Btree::open(IndexHeader& header, PageFile& file, std::uint32_t filePageSize,
                        std::uint32_t optionWord, bool olderVersion) {
    header_ = &header;
    file_ = &file;
    writable_ = optionWord & kOpenWritable;
    // This sets the flag in the caller's header itself, not just in this object.
    if (olderVersion) header.flags |= kIndexOlderCapacity;
    duplicates_ = header.flags & kIndexDuplicates;
    keyType_ = header.flags & kIndexKeyTypeMask;
    keyNumber_ = header.keyNumber;
    storedKeyLength_ = header.storedKeyLength;
    dataSize_ = header.dataSize;
    cursor_.clear();
    depth_ = 0;
    rootUnreadable_ = false;

    const std::uint32_t suffix = duplicates_ ? kDuplicateSuffixSize : 0;
    // Keeps storedKeyLength_ - suffix from underflowing and holds both lengths within the limits
    // createIndexHeader enforces.
    if (storedKeyLength_ < suffix || storedKeyLength_ > kMaxKeyLength + suffix || dataSize_ < 1 ||
        dataSize_ > 255)
        return kInconsistent;
    userKeyLength_ = storedKeyLength_ - suffix;

    const bool newIndex = header.rootAddress == 0;
    // With a root of 0, the page size and key limits are derived from the file's page size and
    // overwrite those in the header.
    if (newIndex) {
        if (filePageSize < kSmallestPage || filePageSize > kLargestPage) return kInconsistent;
        const bool older = header.flags & kIndexOlderCapacity;
        std::uint32_t ci = indexPageCapacity(filePageSize, storedKeyLength_ + 4, older);
        std::uint32_t cl = indexPageCapacity(filePageSize, storedKeyLength_ + dataSize_, older);
        // The older rule keeps no reserve: where data items are longer than keys its leaf
        // layout would run past the page, so such an index takes two keys fewer a page.
        auto leafEnd = [&](std::uint64_t c) {
            // The bytes a leaf with capacity c needs: a 20-byte head, c+1 data items and c-1 keys.
            // The limits are stepped down by 2 so they stay odd. Under the older rule with page
            // 4096, key 1 and data 255, capacity 15 needs 4114 bytes, so 13 is used, which needs
            // 3602.
            return 20 + (c + 1) * dataSize_ + (c - 1) * std::uint64_t(storedKeyLength_);
        };
        auto internalEnd = [&](std::uint64_t c) {
            return 24 + 4 * c + (c - 1) * std::uint64_t(storedKeyLength_);
        };
        while (cl >= 3 && leafEnd(cl) > filePageSize) cl -= 2;
        while (ci >= 3 && internalEnd(ci) > filePageSize) ci -= 2;
        // A page too small for even one entry leaves a capacity of 0.
        if (ci == 0 || cl == 0) return kInconsistent;
        header.pageSize = filePageSize;
        header.internalMaxKeys = ci - 1;
        header.internalMinKeys = ci / 2;
        header.leafMaxKeys = cl - 1;
        header.leafMinKeys = cl / 2;
    }
    pageSize_ = header.pageSize;
    // Clamping keeps the int limits and the offset arithmetic below small enough not to overflow.
    internalMax_ = int(std::min<std::uint32_t>(header.internalMaxKeys, 0x7FFF));
    internalMin_ = int(std::min<std::uint32_t>(header.internalMinKeys, 0x7FFF));
    leafMax_ = int(std::min<std::uint32_t>(header.leafMaxKeys, 0x7FFF));
    leafMin_ = int(std::min<std::uint32_t>(header.leafMinKeys, 0x7FFF));
    // Internal keys follow the 24-byte head and internalMax_+1 child slots; leaf keys follow the
    // 20-byte head and leafMax_+2 data slots.
    internalKeyOffset_ = 24 + 4 * std::uint32_t(internalMax_ + 1);
    leafKeyOffset_ = 20 + std::uint32_t(leafMax_ + 2) * dataSize_;

    // A damaged header must not make the pages overflow or the tree unsplittable.
    if (pageSize_ < kSmallestPage || pageSize_ > kLargestPage || pageSize_ > filePageSize ||
        internalMin_ < 1 || leafMin_ < 1 || 2 * internalMin_ > internalMax_ ||
        2 * leafMin_ > leafMax_ ||
        std::uint64_t(internalKeyOffset_) + std::uint64_t(internalMax_) * storedKeyLength_ >
            pageSize_ ||
        std::uint64_t(leafKeyOffset_) + std::uint64_t(leafMax_) * storedKeyLength_ > pageSize_)
        return kInconsistent;

    cache_.reset(&file, pageSize_);
    // Two pages of room, used to hold an internal page's keys and children while it splits.
    scratch_.assign(2 * std::size_t(pageSize_), 0);
    beginOperation();
    if (newIndex) {
        std::uint32_t root = 0;
        std::uint8_t* page = nullptr;
        // The fresh page's pointer is not needed here; only its address is recorded as the root.
        if (IndexResult rc = makePage(kLeafPage, root, page); failed(rc)) return rc;
        header.rootAddress = root;
        return kOk;
    }
    std::uint8_t* root = nullptr;
    // The root is read once to validate it. On failure the index stays set up, so check can still
    // run, and rootUnreadable() reports it.
    const IndexResult rc = fetch(header.rootAddress, root);
    rootUnreadable_ = failed(rc);
    return rc;
}

IndexResult Btree::close() {
    // Closing an index that is not open does nothing.
    if (header_ == nullptr) return kOk;
    IndexResult rc = kOk;
    if (writable_) {
        cursor_.clear();
        // The cache is released and the pointers cleared even when writing fails; the failure is
        // still returned.
        rc = cache_.writeAll();
    }
    cache_.release();
    header_ = nullptr;
    file_ = nullptr;
    return rc;
}

IndexResult Btree::flush() {
    // A no-op on a closed or read-only index.
    if (header_ == nullptr || !writable_) return kOk;
    return cache_.flushChanged();
}

// ---------------------------------------------------------------------------------------
// Pages

void Btree::beginOperation() {
    cache_.beginOperation();
    // Resets the per-operation crossing counters along with the cache's operation.
    crossings_ = 0;
    crossingLimit_ = 0;
}

IndexResult Btree::fetch(std::uint32_t address, std::uint8_t*& page) {
    if (IndexResult rc = cache_.fetch(address, page); failed(rc)) return rc;
    const std::uint16_t kind = pageKind(page);
    // An unknown page kind gets a limit of -1, so any key count makes it kInconsistent.
    const int max = kind == kLeafPage ? leafMax_ : kind == kInternalPage ? internalMax_ : -1;
    if (pageKeyCount(page) < 0 || pageKeyCount(page) > max) return kInconsistent;
    return kOk;
}

IndexResult Btree::makePage(std::uint16_t kind, std::uint32_t& address, std::uint8_t*& page) {
    address = 0;
    // Failure of allocation is detected by the address staying 0, not by a return value.
    file_->allocatePage(address);
    if (address == 0) return kIoError;
    if (IndexResult rc = cache_.fetch(address, page, /*makeNew=*/true); failed(rc)) return rc;
    // The whole page is zeroed, so count, links and entries start empty before kind, self address
    // and owner key are set.
    std::memset(page, 0, pageSize_);
    setPageKind(page, kind);
    setPageSelfAddress(page, address);
    setPageOwnerKey(page, keyNumber_);
    if (writable_) setPageChanged(page, true);
    return kOk;
}

IndexResult Btree::freePage(std::uint32_t address) {
    // The cached copy is dropped before the file frees the page; any nonzero result from freePage
    // becomes kIoError.
    cache_.forget(address);
    return file_->freePage(address) != 0 ? kIoError : kOk;
}

void Btree::changed(std::uint8_t* page) const {
    // An input open never writes its pages back.
    if (writable_) PageCache::markChanged(page);
}

int Btree::count(const std::uint8_t* page) {
    return pageKeyCount(page);
}
void Btree::setCount(std::uint8_t* page, int n) {
    setPageKeyCount(page, n);
}
bool Btree::isLeaf(const std::uint8_t* page) {
    return pageKind(page) == kLeafPage;
}

std::uint8_t* Btree::leafKey(std::uint8_t* page, int i) const {
    return page + leafKeyOffset_ + std::size_t(i) * storedKeyLength_;
}
std::uint8_t* Btree::leafData(std::uint8_t* page, int i) const {
    // Data items and child slots both start at kIndexPageEntriesOffset; keys lie after them, at
    // the offsets computed in open.
    return page + kIndexPageEntriesOffset + std::size_t(i) * dataSize_;
}
std::uint8_t* Btree::internalKey(std::uint8_t* page, int i) const {
    return page + internalKeyOffset_ + std::size_t(i) * storedKeyLength_;
}
std::uint8_t* Btree::childSlot(std::uint8_t* page, int i) const {
    return page + kIndexPageEntriesOffset + std::size_t(i) * 4;
}
std::uint32_t Btree::child(std::uint8_t* page, int i) const {
    return loadU32(childSlot(page, i));
}

// ---------------------------------------------------------------------------------------
// Comparison and in-page search

int Btree::compareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) const {
    // Number keys compare their first 4 bytes as an unsigned value read by loadU32, then compare
    // any remaining bytes bytewise. Shorter keys compare purely bytewise.
    if (keyType_ == kKeyTypeNumber && userKeyLength_ >= 4 && length >= 4) {
        const std::uint32_t x = loadU32(a), y = loadU32(b);
        if (x != y) return x < y ? -1 : 1;
        return std::memcmp(a + 4, b + 4, length - 4);
    }
    return std::memcmp(a, b, length);
}

int Btree::compare(const std::uint8_t* a, const std::uint8_t* b) const {
    // Includes the duplicate suffix, so equal user keys order by their suffix.
    return compareKeys(a, b, storedKeyLength_);
}

int Btree::compareUser(const std::uint8_t* a, const std::uint8_t* b) const {
    // Ignores the duplicate suffix, so every duplicate of a user key compares equal.
    return compareKeys(a, b, userKeyLength_);
}

// Binary search for the first key not below `key`. With keys [3,5,5,8] and key 5 it returns 1 with
// equal true; with key 6 it returns 3 with equal false. An empty page returns 0.
int Btree::lowerBound(std::uint8_t* page, const std::uint8_t* key, bool& equal) const {
    const std::uint8_t* keys = isLeaf(page) ? leafKey(page, 0) : internalKey(page, 0);
    int lo = 0, hi = count(page);
    equal = false;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = compare(keys + std::size_t(mid) * storedKeyLength_, key);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
            if (c == 0) equal = true;
        }
    }
    // An equal probe may not be the final position, so the key at lo is compared again before
    // equal is reported.
    if (equal && (lo >= count(page) || compare(keys + std::size_t(lo) * storedKeyLength_, key)))
        equal = false;
    return lo;
}

}  // namespace qel::filesys::indexed
