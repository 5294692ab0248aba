#include "btree.h"

#include <algorithm>
#include <cstring>

namespace qel::filesys::indexed {

using namespace index_result;
namespace cond = search_condition;

namespace {

IndexPageHeader& pageHeader(std::uint8_t* page) {
    return *reinterpret_cast<IndexPageHeader*>(page);
}
const IndexPageHeader& pageHeader(const std::uint8_t* page) {
    return *reinterpret_cast<const IndexPageHeader*>(page);
}

constexpr std::uint32_t kSmallestPage = 1024;
constexpr std::uint32_t kLargestPage = 1u << 22;
// Leaves crossed by one operation before the walk is checked against the file's size.
constexpr std::uint64_t kFreeCrossings = 64;

std::uint32_t loadSuffix(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}
void storeSuffix(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

}  // namespace

std::uint32_t indexPageCapacity(std::uint32_t pageSize, std::uint32_t entrySize, bool olderRule) {
    if (entrySize == 0 || pageSize < 20) return 0;
    std::uint32_t c = (pageSize - 20) / entrySize;
    if (!olderRule) c = c >= 2 ? c - 2 : 0;
    if (c % 2 == 0 && c > 0) --c;
    return c;
}

std::uint32_t Btree::createIndexHeader(IndexHeader* header, std::uint32_t optionWord,
                                       std::uint32_t keyLength, std::uint32_t dataSize,
                                       std::uint32_t headerOffset) {
    if (header == nullptr) return kIndexHeaderSize;
    if (keyLength > kMaxKeyLength || dataSize < 1 || dataSize > 255) return 0;
    std::memset(header, 0, sizeof(IndexHeader));
    std::memcpy(header->tag, kIndexHeaderTag, sizeof(header->tag));
    header->keyNumber = std::uint8_t(optionWord >> 16);
    header->storedKeyLength = keyLength;
    header->dataSize = dataSize;
    header->flags = optionWord & kIndexKeyTypeMask;
    if (optionWord & kCreateDuplicates) {
        header->flags |= kIndexDuplicates;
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
    cache_.release();
}

// ---------------------------------------------------------------------------------------
// Open and close

int Btree::open(IndexHeader& header, PageFile& file, std::uint32_t filePageSize,
                std::uint32_t optionWord, bool olderVersion) {
    header_ = &header;
    file_ = &file;
    writable_ = optionWord & kOpenWritable;
    if (olderVersion) header.flags |= kIndexOlderCapacity;
    duplicates_ = header.flags & kIndexDuplicates;
    keyType_ = header.flags & kIndexKeyTypeMask;
    keyNumber_ = header.keyNumber;
    storedKeyLength_ = header.storedKeyLength;
    dataSize_ = header.dataSize;
    state_ = kStateNone;
    currentPage_ = 0;
    currentIndex_ = 0;
    depth_ = 0;

    const std::uint32_t suffix = duplicates_ ? kDuplicateSuffixSize : 0;
    if (storedKeyLength_ < suffix || storedKeyLength_ > kMaxKeyLength + suffix || dataSize_ < 1 ||
        dataSize_ > 255)
        return kInconsistent;
    userKeyLength_ = storedKeyLength_ - suffix;

    const bool newIndex = header.rootAddress == 0;
    if (newIndex) {
        if (filePageSize < kSmallestPage || filePageSize > kLargestPage) return kInconsistent;
        const bool older = header.flags & kIndexOlderCapacity;
        const std::uint32_t ci = indexPageCapacity(filePageSize, storedKeyLength_ + 4, older);
        const std::uint32_t cl =
            indexPageCapacity(filePageSize, storedKeyLength_ + dataSize_, older);
        if (ci == 0 || cl == 0) return kInconsistent;
        header.pageSize = filePageSize;
        header.internalMaxKeys = ci - 1;
        header.internalMinKeys = ci / 2;
        header.leafMaxKeys = cl - 1;
        header.leafMinKeys = cl / 2;
    }
    pageSize_ = header.pageSize;
    internalMax_ = int(std::min<std::uint32_t>(header.internalMaxKeys, 0x7FFF));
    internalMin_ = int(std::min<std::uint32_t>(header.internalMinKeys, 0x7FFF));
    leafMax_ = int(std::min<std::uint32_t>(header.leafMaxKeys, 0x7FFF));
    leafMin_ = int(std::min<std::uint32_t>(header.leafMinKeys, 0x7FFF));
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
    scratch_.assign(2 * std::size_t(pageSize_), 0);
    beginOperation();
    if (newIndex) {
        std::uint32_t root = 0;
        std::uint8_t* page = nullptr;
        if (int rc = makePage(kLeafPage, root, page)) return rc;
        header.rootAddress = root;
        return kOk;
    }
    std::uint8_t* root = nullptr;
    return fetch(header.rootAddress, root);
}

int Btree::close() {
    if (header_ == nullptr) return kOk;
    int rc = kOk;
    if (writable_) {
        state_ = kStateNone;
        rc = cache_.writeAll();
    }
    cache_.release();
    header_ = nullptr;
    file_ = nullptr;
    return rc;
}

int Btree::flush() {
    if (header_ == nullptr || !writable_) return kOk;
    return cache_.flushChanged();
}

// ---------------------------------------------------------------------------------------
// Pages

void Btree::beginOperation() {
    cache_.beginOperation();
    crossings_ = 0;
    crossingLimit_ = 0;
}

int Btree::fetch(std::uint32_t address, std::uint8_t*& page) {
    if (int rc = cache_.fetch(address, page)) return rc;
    const IndexPageHeader& h = pageHeader(page);
    const int max = h.kind == kLeafPage ? leafMax_ : h.kind == kInternalPage ? internalMax_ : -1;
    if (h.keyCount < 0 || h.keyCount > max) return kInconsistent;
    return kOk;
}

int Btree::makePage(std::uint16_t kind, std::uint32_t& address, std::uint8_t*& page) {
    address = 0;
    file_->allocatePage(address);
    if (address == 0) return kIoError;
    if (int rc = cache_.fetch(address, page, /*makeNew=*/true)) return rc;
    std::memset(page, 0, pageSize_);
    IndexPageHeader& h = pageHeader(page);
    h.kind = kind;
    h.selfAddress = address;
    h.ownerKey = keyNumber_;
    if (writable_) h.changed = 1;
    return kOk;
}

int Btree::freePage(std::uint32_t address) {
    cache_.forget(address);
    return file_->freePage(address) != 0 ? kIoError : kOk;
}

void Btree::changed(std::uint8_t* page) const {
    // An input open never writes its pages back.
    if (writable_) PageCache::markChanged(page);
}

int Btree::count(const std::uint8_t* page) {
    return pageHeader(page).keyCount;
}
void Btree::setCount(std::uint8_t* page, int n) {
    pageHeader(page).keyCount = std::int16_t(n);
}
bool Btree::isLeaf(const std::uint8_t* page) {
    return pageHeader(page).kind == kLeafPage;
}

std::uint8_t* Btree::leafKey(std::uint8_t* page, int i) const {
    return page + leafKeyOffset_ + std::size_t(i) * storedKeyLength_;
}
std::uint8_t* Btree::leafData(std::uint8_t* page, int i) const {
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
    if (keyType_ == kKeyTypeNumber && userKeyLength_ >= 4 && length >= 4) {
        const std::uint32_t x = loadU32(a), y = loadU32(b);
        if (x != y) return x < y ? -1 : 1;
        return std::memcmp(a + 4, b + 4, length - 4);
    }
    return std::memcmp(a, b, length);
}

int Btree::compare(const std::uint8_t* a, const std::uint8_t* b) const {
    return compareKeys(a, b, storedKeyLength_);
}

int Btree::compareUser(const std::uint8_t* a, const std::uint8_t* b) const {
    return compareKeys(a, b, userKeyLength_);
}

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
    if (equal && (lo >= count(page) || compare(keys + std::size_t(lo) * storedKeyLength_, key)))
        equal = false;
    return lo;
}

// ---------------------------------------------------------------------------------------
// Descent and walking along the leaves

int Btree::descend(const std::uint8_t* key, Path& path, std::uint8_t*& leaf) {
    std::uint32_t address = header_->rootAddress;
    for (int level = 0; level <= kMaxLevels; ++level) {
        std::uint8_t* page = nullptr;
        if (int rc = fetch(address, page)) return rc;
        path.levels[level].page = address;
        bool equal = false;
        int index = lowerBound(page, key, equal);
        if (isLeaf(page)) {
            path.levels[level].index = index;
            path.depth = level;
            depth_ = level;
            leaf = page;
            return kOk;
        }
        // Keys equal to a separator live right of it.
        if (equal) ++index;
        path.levels[level].index = index;
        address = child(page, index);
    }
    return kInconsistent;
}

int Btree::descendEdge(bool toLast, std::uint32_t& address, std::uint8_t*& leaf) {
    address = header_->rootAddress;
    for (int level = 0; level <= kMaxLevels; ++level) {
        std::uint8_t* page = nullptr;
        if (int rc = fetch(address, page)) return rc;
        if (isLeaf(page)) {
            depth_ = level;
            leaf = page;
            return count(page) == 0 ? kInconsistent : kOk;
        }
        address = child(page, toLast ? count(page) : 0);
    }
    return kInconsistent;
}

int Btree::crossLeaf() {
    // A damaged file may link its leaves in a loop: no walk crosses more leaves than the
    // file has pages.
    if (++crossings_ <= kFreeCrossings) return kOk;
    if (crossingLimit_ == 0) crossingLimit_ = file_->sizeInBytes() / pageSize_ + kFreeCrossings + 2;
    return crossings_ > crossingLimit_ ? kInconsistent : kOk;
}

int Btree::stepForward(std::uint32_t& address, int& index, std::uint8_t*& page) {
    ++index;
    while (index >= count(page)) {
        const std::uint32_t next = pageHeader(page).nextAddress;
        if (next == 0) return kEndOfIndex;
        if (int rc = crossLeaf()) return rc;
        std::uint8_t* nextPage = nullptr;
        if (int rc = fetch(next, nextPage)) return rc;
        // Links must agree both ways; this also stops a chain that loops back.
        if (!isLeaf(nextPage) || pageHeader(nextPage).previousAddress != address)
            return kInconsistent;
        address = next;
        page = nextPage;
        index = 0;
    }
    return kOk;
}

int Btree::stepBackward(std::uint32_t& address, int& index, std::uint8_t*& page) {
    --index;
    while (index < 0) {
        const std::uint32_t previous = pageHeader(page).previousAddress;
        if (previous == 0) return kNoPrevious;
        if (int rc = crossLeaf()) return rc;
        std::uint8_t* previousPage = nullptr;
        if (int rc = fetch(previous, previousPage)) return rc;
        if (!isLeaf(previousPage) || pageHeader(previousPage).nextAddress != address)
            return kInconsistent;
        address = previous;
        page = previousPage;
        index = count(page) - 1;
    }
    return kOk;
}

void Btree::setPosition(std::uint32_t address, int index, std::uint8_t* page, IndexEntry& out) {
    currentPage_ = address;
    currentIndex_ = index;
    state_ = kStateOnEntry;
    std::memcpy(currentKey_, leafKey(page, index), storedKeyLength_);
    out.key = leafKey(page, index);
    out.data = leafData(page, index);
}

// ---------------------------------------------------------------------------------------
// Positioning

int Btree::search(const std::uint8_t* key, int condition, IndexEntry& out, bool* equalExists) {
    beginOperation();
    return doSearch(key, condition, out, equalExists);
}

int Btree::doSearch(const std::uint8_t* key, int condition, IndexEntry& out, bool* equalExists) {
    if (equalExists) *equalExists = false;
    std::uint8_t* root = nullptr;
    if (int rc = fetch(header_->rootAddress, root)) return fail(rc);
    if (count(root) == 0) return fail(kNoMatch);

    // With duplicates, unless the suffix counts, the search starts at the first equal key.
    const bool userOnly = duplicates_ && !(condition & cond::kExactSuffix);
    std::uint8_t probe[kMaxStoredKeyLength];
    if (userOnly) {
        std::memcpy(probe, key, userKeyLength_);
        std::memset(probe + userKeyLength_, 0, kDuplicateSuffixSize);
    } else {
        std::memcpy(probe, key, storedKeyLength_);
    }
    auto cmp = [&](const std::uint8_t* entry) {
        return userOnly ? compareUser(entry, probe) : compare(entry, probe);
    };

    Path path;
    std::uint8_t* page = nullptr;
    if (int rc = descend(probe, path, page)) return fail(rc);
    std::uint32_t address = path.levels[path.depth].page;
    int index = path.levels[path.depth].index;
    if (index >= count(page) && pageHeader(page).nextAddress != 0) {
        int rc = stepForward(address, --index, page);
        if (rc != kOk && rc != kEndOfIndex) return fail(rc);
        if (rc == kEndOfIndex) index = count(page);
    }
    const bool equal = index < count(page) && cmp(leafKey(page, index)) == 0;

    int rc = kOk;
    if (!equal) {
        if (!(condition & cond::kGreater)) {
            if (!(condition & cond::kLess)) return fail(kNoMatch);
            do {
                rc = stepBackward(address, index, page);
            } while (rc == kOk && cmp(leafKey(page, index)) >= 0);
        }
    } else if (!(condition & cond::kEqual)) {
        if (equalExists) *equalExists = true;
        if (condition & cond::kLess) {
            do {
                rc = stepBackward(address, index, page);
            } while (rc == kOk && cmp(leafKey(page, index)) >= 0);
        } else {
            do {
                rc = stepForward(address, index, page);
            } while (rc == kOk && cmp(leafKey(page, index)) <= 0);
            if (rc == kEndOfIndex) rc = kNoMatch;
        }
    } else if (duplicates_ && equalExists) {
        std::uint32_t nextAddress = address;
        int nextIndex = index;
        std::uint8_t* nextPage = page;
        const int step = stepForward(nextAddress, nextIndex, nextPage);
        if (step != kOk && step != kEndOfIndex) return fail(step);
        *equalExists = step == kOk && compareUser(leafKey(nextPage, nextIndex), probe) == 0;
    }
    if (rc != kOk) return fail(rc);
    if (index >= count(page)) return fail(kNoMatch);
    setPosition(address, index, page, out);
    return kOk;
}

int Btree::fail(int result) {
    state_ = kStateNone;
    return result;
}

int Btree::first(IndexEntry& out) {
    beginOperation();
    return edge(false, out);
}

int Btree::last(IndexEntry& out) {
    beginOperation();
    return edge(true, out);
}

int Btree::edge(bool toLast, IndexEntry& out) {
    std::uint8_t* root = nullptr;
    if (int rc = fetch(header_->rootAddress, root)) return rc;
    if (count(root) == 0) return kEndOfIndex;
    std::uint32_t address = 0;
    std::uint8_t* page = nullptr;
    if (int rc = descendEdge(toLast, address, page)) return rc;
    setPosition(address, toLast ? count(page) - 1 : 0, page, out);
    return kOk;
}

int Btree::next(IndexEntry& out) {
    beginOperation();
    std::uint8_t* root = nullptr;
    if (int rc = fetch(header_->rootAddress, root)) return rc;
    if (count(root) == 0) return kEndOfIndex;
    if (state_ == kStateNone) return kNoPosition;
    if (state_ == kStateBeforeFirst || currentPage_ == 0) return edge(false, out);
    std::uint32_t address = currentPage_;
    int index = currentIndex_;
    std::uint8_t* page = nullptr;
    if (int rc = fetch(address, page)) return rc;
    if (!isLeaf(page) || index > count(page)) return kInconsistent;
    if (int rc = stepForward(address, index, page)) {
        if (rc == kEndOfIndex) state_ = kStateNone;
        return rc;
    }
    setPosition(address, index, page, out);
    return kOk;
}

int Btree::previous(IndexEntry& out) {
    beginOperation();
    std::uint8_t* root = nullptr;
    if (int rc = fetch(header_->rootAddress, root)) return rc;
    if (count(root) == 0) return kEndOfIndex;
    if (state_ == kStateNone) return kNoPosition;
    if (state_ == kStateBeforeFirst) return kNoPrevious;
    if (currentPage_ == 0) return kNoPosition;
    std::uint32_t address = currentPage_;
    int index = currentIndex_;
    std::uint8_t* page = nullptr;
    if (int rc = fetch(address, page)) return rc;
    if (!isLeaf(page) || index > count(page)) return kInconsistent;
    // After a delete the position lies between the entry before the deleted one and the
    // entry after it: previous gives the former.
    if (state_ == kStateAfterDelete && index < count(page)) {
        setPosition(address, index, page, out);
        return kOk;
    }
    if (int rc = stepBackward(address, index, page)) {
        if (rc == kNoPrevious) {
            // Off the front: the next read in key order starts at the first entry again.
            state_ = kStateBeforeFirst;
            currentPage_ = 0;
        }
        return rc;
    }
    setPosition(address, index, page, out);
    return kOk;
}

int Btree::current(IndexEntry& out) {
    beginOperation();
    std::uint8_t* root = nullptr;
    if (int rc = fetch(header_->rootAddress, root)) return rc;
    if (count(root) == 0) return kEndOfIndex;
    if (state_ == kStateNone) return kNoPosition;
    if (state_ == kStateBeforeFirst) return edge(false, out);
    if (currentPage_ == 0) return kEndOfIndex;
    std::uint32_t address = currentPage_;
    int index = currentIndex_;
    std::uint8_t* page = nullptr;
    if (int rc = fetch(address, page)) return rc;
    if (!isLeaf(page) || index > count(page)) return kInconsistent;
    if (index >= count(page)) {
        --index;
        if (int rc = stepForward(address, index, page)) return rc;
    }
    setPosition(address, index, page, out);
    return kOk;
}

int Btree::findExact(const std::uint8_t* key, const std::uint8_t* data, IndexEntry& out) {
    beginOperation();
    int rc = doSearch(key, cond::kGreaterOrEqual, out, nullptr);
    if (rc == kNoMatch) return fail(kNoMatchExact);
    if (rc != kOk) return fail(rc);
    std::uint32_t address = currentPage_;
    int index = currentIndex_;
    std::uint8_t* page = nullptr;
    if ((rc = fetch(address, page))) return fail(rc);
    for (;;) {
        if (compareUser(leafKey(page, index), key) != 0) return fail(kNoMatchExact);
        if (std::memcmp(leafData(page, index), data, dataSize_) == 0) break;
        rc = stepForward(address, index, page);
        if (rc == kEndOfIndex) return fail(kNoMatchExact);
        if (rc != kOk) return fail(rc);
    }
    setPosition(address, index, page, out);
    return kOk;
}

bool Btree::duplicatesFollow() {
    if (!duplicates_ || state_ != kStateOnEntry || currentPage_ == 0) return false;
    beginOperation();
    std::uint32_t address = currentPage_;
    int index = currentIndex_;
    std::uint8_t* page = nullptr;
    if (fetch(address, page) != kOk || !isLeaf(page) || index >= count(page)) return false;
    if (stepForward(address, index, page) != kOk) return false;
    return compareUser(leafKey(page, index), currentKey_) == 0;
}

int Btree::positionBeforeCurrent() {
    if (state_ != kStateOnEntry || currentPage_ == 0) return kNoPosition;
    beginOperation();
    std::uint32_t address = currentPage_;
    int index = currentIndex_;
    std::uint8_t* page = nullptr;
    if (int rc = fetch(address, page)) return fail(rc);
    if (!isLeaf(page) || index >= count(page)) return fail(kInconsistent);
    const int rc = stepBackward(address, index, page);
    if (rc == kNoPrevious) {
        currentPage_ = 0;
        state_ = kStateBeforeFirst;
        return kOk;
    }
    if (rc != kOk) return fail(rc);
    IndexEntry ignored;
    setPosition(address, index, page, ignored);
    state_ = kStateAfterDelete;
    return kOk;
}

// ---------------------------------------------------------------------------------------
// Insertion

int Btree::insert(const std::uint8_t* key, const std::uint8_t* data, bool* duplicateGiven) {
    beginOperation();
    std::uint8_t stored[kMaxStoredKeyLength];
    std::memcpy(stored, key, userKeyLength_);
    Path path;
    std::uint8_t* leaf = nullptr;

    if (duplicates_) {
        // Land after the last of the equal keys; the entry before it has the highest suffix.
        storeSuffix(stored + userKeyLength_, 0xFFFFFFFF);
        if (int rc = descend(stored, path, leaf)) return rc;
        int index = path.levels[path.depth].index;
        std::uint8_t* before = nullptr;
        if (index > 0) {
            before = leafKey(leaf, index - 1);
        } else if (pageHeader(leaf).previousAddress != 0) {
            std::uint8_t* previousPage = nullptr;
            if (int rc = fetch(pageHeader(leaf).previousAddress, previousPage)) return rc;
            if (!isLeaf(previousPage) || count(previousPage) == 0) return kInconsistent;
            before = leafKey(previousPage, count(previousPage) - 1);
        }
        std::uint32_t suffix = 0;
        bool equalAtIndex = false;
        if (index < count(leaf) && compareUser(leafKey(leaf, index), stored) == 0)
            equalAtIndex = true;  // a suffix of 0xFFFFFFFF is already taken
        if (equalAtIndex || (before && compareUser(before, stored) == 0)) {
            if (duplicateGiven) *duplicateGiven = true;
            const std::uint64_t highest =
                equalAtIndex ? 0xFFFFFFFFu : loadSuffix(before + userKeyLength_);
            if (highest + 1 > 0xFFFFFFF0u) {
                if (int rc = renumberDuplicates(stored, suffix)) return rc;
                storeSuffix(stored + userKeyLength_, suffix);
                beginOperation();
                if (int rc = descend(stored, path, leaf)) return rc;
            } else {
                suffix = std::uint32_t(highest + 1);
                storeSuffix(stored + userKeyLength_, suffix);
                bool equal = false;
                path.levels[path.depth].index = lowerBound(leaf, stored, equal);
            }
        } else {
            storeSuffix(stored + userKeyLength_, 0);
            bool equal = false;
            path.levels[path.depth].index = lowerBound(leaf, stored, equal);
        }
    } else {
        if (int rc = descend(stored, path, leaf)) return rc;
        const int index = path.levels[path.depth].index;
        if (index < count(leaf) && compare(leafKey(leaf, index), stored) == 0) return kDuplicate;
    }

    const std::uint32_t leafAddress = path.levels[path.depth].page;
    const int index = path.levels[path.depth].index;
    if (count(leaf) < leafMax_) {
        insertIntoLeaf(leaf, index, stored, data);
        IndexEntry ignored;
        setPosition(leafAddress, index, leaf, ignored);
        return kOk;
    }

    // Split the full leaf: the upper half moves to a new leaf linked after it.
    std::uint32_t newAddress = 0;
    std::uint8_t* newLeaf = nullptr;
    if (int rc = makePage(kLeafPage, newAddress, newLeaf)) return rc;
    if (int rc = linkAfter(leafAddress, leaf, newAddress, newLeaf)) return rc;
    const int n = count(leaf);
    int h = n / 2;
    if (n % 2 == 1 && index >= h) ++h;
    std::memcpy(leafData(newLeaf, 0), leafData(leaf, h), std::size_t(n - h) * dataSize_);
    std::memcpy(leafKey(newLeaf, 0), leafKey(leaf, h), std::size_t(n - h) * storedKeyLength_);
    setCount(newLeaf, n - h);
    setCount(leaf, h);
    changed(leaf);
    changed(newLeaf);
    IndexEntry ignored;
    if (index < h) {
        insertIntoLeaf(leaf, index, stored, data);
        setPosition(leafAddress, index, leaf, ignored);
    } else {
        insertIntoLeaf(newLeaf, index - h, stored, data);
        setPosition(newAddress, index - h, newLeaf, ignored);
    }
    std::uint8_t separator[kMaxStoredKeyLength];
    std::memcpy(separator, leafKey(newLeaf, 0), storedKeyLength_);
    return insertIntoParents(path, separator, newAddress);
}

void Btree::insertIntoLeaf(std::uint8_t* leaf, int index, const std::uint8_t* key,
                           const std::uint8_t* data) {
    const int n = count(leaf);
    std::memmove(leafData(leaf, index + 1), leafData(leaf, index),
                 std::size_t(n - index) * dataSize_);
    std::memmove(leafKey(leaf, index + 1), leafKey(leaf, index),
                 std::size_t(n - index) * storedKeyLength_);
    std::memcpy(leafData(leaf, index), data, dataSize_);
    std::memcpy(leafKey(leaf, index), key, storedKeyLength_);
    setCount(leaf, n + 1);
    changed(leaf);
}

int Btree::linkAfter(std::uint32_t address, std::uint8_t* page, std::uint32_t newAddress,
                     std::uint8_t* newPage) {
    const std::uint32_t oldNext = pageHeader(page).nextAddress;
    if (oldNext != 0) {
        std::uint8_t* nextPage = nullptr;
        if (int rc = fetch(oldNext, nextPage)) return rc;
        pageHeader(nextPage).previousAddress = newAddress;
        changed(nextPage);
    }
    pageHeader(newPage).previousAddress = address;
    pageHeader(newPage).nextAddress = oldNext;
    pageHeader(page).nextAddress = newAddress;
    changed(page);
    changed(newPage);
    return kOk;
}

int Btree::insertIntoParents(Path& path, const std::uint8_t* separatorIn, std::uint32_t newChild) {
    std::uint8_t separator[kMaxStoredKeyLength];
    std::memcpy(separator, separatorIn, storedKeyLength_);
    const std::size_t k = storedKeyLength_;
    for (int level = path.depth - 1; level >= 0; --level) {
        const std::uint32_t address = path.levels[level].page;
        std::uint8_t* page = nullptr;
        if (int rc = fetch(address, page)) return rc;
        if (isLeaf(page)) return kInconsistent;
        bool equal = false;
        const int index = lowerBound(page, separator, equal);
        if (equal) return kInconsistent;
        const int n = count(page);
        if (n < internalMax_) {
            std::memmove(internalKey(page, index + 1), internalKey(page, index),
                         std::size_t(n - index) * k);
            std::memmove(childSlot(page, index + 2), childSlot(page, index + 1),
                         std::size_t(n - index) * 4);
            std::memcpy(internalKey(page, index), separator, k);
            storeU32(childSlot(page, index + 1), newChild);
            setCount(page, n + 1);
            changed(page);
            return kOk;
        }
        // Split: lay the n + 1 keys and n + 2 children out in order, keep the first h keys,
        // move key h up and give the rest to a new page linked after this one.
        std::uint8_t* keys = scratch_.data();
        std::uint8_t* children = scratch_.data() + std::size_t(n + 1) * k;
        std::memcpy(keys, internalKey(page, 0), std::size_t(index) * k);
        std::memcpy(keys + std::size_t(index) * k, separator, k);
        std::memcpy(keys + std::size_t(index + 1) * k, internalKey(page, index),
                    std::size_t(n - index) * k);
        std::memcpy(children, childSlot(page, 0), std::size_t(index + 1) * 4);
        storeU32(children + std::size_t(index + 1) * 4, newChild);
        std::memcpy(children + std::size_t(index + 2) * 4, childSlot(page, index + 1),
                    std::size_t(n - index) * 4);
        int h = n / 2;
        if (n % 2 == 1 && index >= h) ++h;

        std::uint32_t newAddress = 0;
        std::uint8_t* newPage = nullptr;
        if (int rc = makePage(kInternalPage, newAddress, newPage)) return rc;
        if (int rc = linkAfter(address, page, newAddress, newPage)) return rc;
        std::memcpy(internalKey(page, 0), keys, std::size_t(h) * k);
        std::memcpy(childSlot(page, 0), children, std::size_t(h + 1) * 4);
        setCount(page, h);
        const int right = n - h;  // keys h+1 .. n of the n + 1
        std::memcpy(internalKey(newPage, 0), keys + std::size_t(h + 1) * k, std::size_t(right) * k);
        std::memcpy(childSlot(newPage, 0), children + std::size_t(h + 1) * 4,
                    std::size_t(right + 1) * 4);
        setCount(newPage, right);
        changed(page);
        changed(newPage);
        std::memcpy(separator, keys + std::size_t(h) * k, k);
        newChild = newAddress;
    }
    // The root split: a new root above the two halves.
    std::uint32_t rootAddress = 0;
    std::uint8_t* root = nullptr;
    if (int rc = makePage(kInternalPage, rootAddress, root)) return rc;
    storeU32(childSlot(root, 0), header_->rootAddress);
    storeU32(childSlot(root, 1), newChild);
    std::memcpy(internalKey(root, 0), separator, k);
    setCount(root, 1);
    changed(root);
    header_->rootAddress = rootAddress;
    return kOk;
}

int Btree::renumberDuplicates(const std::uint8_t* userKey, std::uint32_t& nextSuffix) {
    // Give the equal keys the suffixes 0, 1, 2, ... in their order, and keep the separator
    // above each leaf whose first entry changes.
    std::uint8_t probe[kMaxStoredKeyLength];
    std::memcpy(probe, userKey, userKeyLength_);
    storeSuffix(probe + userKeyLength_, 0);
    std::uint32_t number = 0;
    beginOperation();
    Path path;
    std::uint8_t* leaf = nullptr;
    if (int rc = descend(probe, path, leaf)) return rc;
    std::uint32_t address = path.levels[path.depth].page;
    int index = path.levels[path.depth].index;
    if (index >= count(leaf)) {
        --index;
        const int rc = stepForward(address, index, leaf);
        if (rc == kEndOfIndex) {
            nextSuffix = 0;
            return kOk;
        }
        if (rc != kOk) return rc;
    }
    while (compareUser(leafKey(leaf, index), probe) == 0) {
        std::uint8_t* key = leafKey(leaf, index);
        if (index == 0 && pageHeader(leaf).previousAddress != 0 &&
            loadSuffix(key + userKeyLength_) != number) {
            Path leafPath;
            std::uint8_t* found = nullptr;
            if (int rc = descend(key, leafPath, found)) return rc;
            if (leafPath.levels[leafPath.depth].page != address) return kInconsistent;
            storeSuffix(key + userKeyLength_, number);
            changed(leaf);
            if (int rc = replaceLowerSeparator(leafPath, key)) return rc;
        } else {
            storeSuffix(key + userKeyLength_, number);
            changed(leaf);
        }
        ++number;
        const int rc = stepForward(address, index, leaf);
        if (rc == kEndOfIndex) break;
        if (rc != kOk) return rc;
        // A long run of equal keys spans more pages than one operation may hold; the walk
        // stays bounded by the leaves it has crossed.
        cache_.beginOperation();
        if (int rc2 = fetch(address, leaf)) return rc2;
    }
    nextSuffix = number;
    return kOk;
}

// ---------------------------------------------------------------------------------------
// Deletion

int Btree::replaceLowerSeparator(const Path& path, const std::uint8_t* newKey) {
    for (int level = path.depth - 1; level >= 0; --level) {
        const int childIndex = path.levels[level].index;
        if (childIndex == 0) continue;
        std::uint8_t* page = nullptr;
        if (int rc = fetch(path.levels[level].page, page)) return rc;
        if (isLeaf(page) || childIndex > count(page)) return kInconsistent;
        std::memcpy(internalKey(page, childIndex - 1), newKey, storedKeyLength_);
        changed(page);
        return kOk;
    }
    return kOk;
}

int Btree::deleteCurrent() {
    beginOperation();
    if (!(state_ & 1)) return kNoPosition;
    state_ = kStateNone;
    std::uint8_t* root = nullptr;
    if (int rc = fetch(header_->rootAddress, root)) return rc;
    if (count(root) == 0) return kEndOfIndex;

    Path path;
    std::uint8_t* leaf = nullptr;
    if (int rc = descend(currentKey_, path, leaf)) return rc;
    const std::uint32_t leafAddress = path.levels[path.depth].page;
    const int i = path.levels[path.depth].index;
    if (leafAddress != currentPage_ || i >= count(leaf) ||
        compare(leafKey(leaf, i), currentKey_) != 0)
        return kInconsistent;

    // Remove entry i.
    const int n = count(leaf);
    std::memmove(leafData(leaf, i), leafData(leaf, i + 1), std::size_t(n - i - 1) * dataSize_);
    std::memmove(leafKey(leaf, i), leafKey(leaf, i + 1), std::size_t(n - i - 1) * storedKeyLength_);
    setCount(leaf, n - 1);
    changed(leaf);
    if (i == 0 && pageHeader(leaf).previousAddress != 0 && n > 1)
        if (int rc = replaceLowerSeparator(path, leafKey(leaf, 0))) return rc;

    // The entry to come back to: the one before the deleted entry.
    std::uint8_t returnKey[kMaxStoredKeyLength];
    bool hasReturn = false;
    std::uint32_t returnPage = 0;
    int returnIndex = 0;
    if (i > 0) {
        std::memcpy(returnKey, leafKey(leaf, i - 1), storedKeyLength_);
        hasReturn = true;
        returnPage = leafAddress;
        returnIndex = i - 1;
    } else if (const std::uint32_t previous = pageHeader(leaf).previousAddress) {
        std::uint8_t* previousPage = nullptr;
        if (int rc = fetch(previous, previousPage)) return rc;
        if (!isLeaf(previousPage) || count(previousPage) == 0) return kInconsistent;
        std::memcpy(returnKey, leafKey(previousPage, count(previousPage) - 1), storedKeyLength_);
        hasReturn = true;
        returnPage = previous;
        returnIndex = count(previousPage) - 1;
    }

    const bool underflow = path.depth > 0 && count(leaf) < leafMin_;
    if (underflow)
        if (int rc = rebalanceLeaf(path, leaf)) return rc;

    if (!hasReturn) {
        currentPage_ = 0;
        state_ = kStateBeforeFirst;
        return kOk;
    }
    if (underflow) {
        IndexEntry ignored;
        beginOperation();
        if (int rc = doSearch(returnKey, cond::kEqual | cond::kExactSuffix, ignored, nullptr))
            return rc == kNoMatch ? kInconsistent : rc;
    } else {
        currentPage_ = returnPage;
        currentIndex_ = returnIndex;
        std::memcpy(currentKey_, returnKey, storedKeyLength_);
    }
    state_ = kStateAfterDelete;
    return kOk;
}

int Btree::rebalanceLeaf(Path& path, std::uint8_t* leaf) {
    const int parentLevel = path.depth - 1;
    const std::uint32_t leafAddress = path.levels[path.depth].page;
    std::uint8_t* parent = nullptr;
    if (int rc = fetch(path.levels[parentLevel].page, parent)) return rc;
    const int childIndex = path.levels[parentLevel].index;
    const int pc = count(parent);
    if (isLeaf(parent) || pc == 0 || childIndex > pc) return kInconsistent;
    // The sibling under the same parent: the next one, or the previous one for the last child.
    const bool leafIsLeft = childIndex < pc;
    const int separatorIndex = leafIsLeft ? childIndex : childIndex - 1;
    const std::uint32_t siblingAddress =
        child(parent, leafIsLeft ? childIndex + 1 : childIndex - 1);
    std::uint8_t* sibling = nullptr;
    if (int rc = fetch(siblingAddress, sibling)) return rc;
    if (!isLeaf(sibling)) return kInconsistent;
    const std::size_t d = dataSize_, k = storedKeyLength_;

    if (count(sibling) <= leafMin_) {
        std::uint8_t* left = leafIsLeft ? leaf : sibling;
        std::uint8_t* right = leafIsLeft ? sibling : leaf;
        const std::uint32_t leftAddress = leafIsLeft ? leafAddress : siblingAddress;
        const std::uint32_t rightAddress = leafIsLeft ? siblingAddress : leafAddress;
        const int ln = count(left), rn = count(right);
        if (ln + rn > leafMax_) return kInconsistent;
        std::memcpy(leafData(left, ln), leafData(right, 0), std::size_t(rn) * d);
        std::memcpy(leafKey(left, ln), leafKey(right, 0), std::size_t(rn) * k);
        setCount(left, ln + rn);
        if (int rc = unlink(leftAddress, left, right)) return rc;
        if (int rc = freePage(rightAddress)) return rc;
        removeFromInternal(parent, separatorIndex);
        return rebalanceInternal(path, parentLevel);
    }

    // Borrow one entry through the separator.
    const int n = count(leaf), sn = count(sibling);
    if (leafIsLeft) {
        std::memcpy(leafData(leaf, n), leafData(sibling, 0), d);
        std::memcpy(leafKey(leaf, n), leafKey(sibling, 0), k);
        std::memmove(leafData(sibling, 0), leafData(sibling, 1), std::size_t(sn - 1) * d);
        std::memmove(leafKey(sibling, 0), leafKey(sibling, 1), std::size_t(sn - 1) * k);
        setCount(leaf, n + 1);
        setCount(sibling, sn - 1);
        std::memcpy(internalKey(parent, separatorIndex), leafKey(sibling, 0), k);
    } else {
        std::memmove(leafData(leaf, 1), leafData(leaf, 0), std::size_t(n) * d);
        std::memmove(leafKey(leaf, 1), leafKey(leaf, 0), std::size_t(n) * k);
        std::memcpy(leafData(leaf, 0), leafData(sibling, sn - 1), d);
        std::memcpy(leafKey(leaf, 0), leafKey(sibling, sn - 1), k);
        setCount(leaf, n + 1);
        setCount(sibling, sn - 1);
        std::memcpy(internalKey(parent, separatorIndex), leafKey(leaf, 0), k);
    }
    changed(leaf);
    changed(sibling);
    changed(parent);
    return kOk;
}

int Btree::unlink(std::uint32_t leftAddress, std::uint8_t* left, std::uint8_t* right) {
    const std::uint32_t next = pageHeader(right).nextAddress;
    pageHeader(left).nextAddress = next;
    changed(left);
    if (next != 0) {
        std::uint8_t* nextPage = nullptr;
        if (int rc = fetch(next, nextPage)) return rc;
        pageHeader(nextPage).previousAddress = leftAddress;
        changed(nextPage);
    }
    return kOk;
}

void Btree::removeFromInternal(std::uint8_t* page, int keyIndex) {
    // Removes key keyIndex and the child right of it.
    const int n = count(page);
    const std::size_t k = storedKeyLength_;
    std::memmove(internalKey(page, keyIndex), internalKey(page, keyIndex + 1),
                 std::size_t(n - keyIndex - 1) * k);
    std::memmove(childSlot(page, keyIndex + 1), childSlot(page, keyIndex + 2),
                 std::size_t(n - keyIndex - 1) * 4);
    setCount(page, n - 1);
    changed(page);
}

int Btree::rebalanceInternal(Path& path, int level) {
    const std::size_t k = storedKeyLength_;
    for (; level >= 0; --level) {
        const std::uint32_t address = path.levels[level].page;
        std::uint8_t* page = nullptr;
        if (int rc = fetch(address, page)) return rc;
        const int n = count(page);
        if (level == 0) {
            // A root left without keys gives way to its only child.
            if (n == 0 && !isLeaf(page)) {
                const std::uint32_t only = child(page, 0);
                header_->rootAddress = only;
                return freePage(address);
            }
            return kOk;
        }
        if (n >= internalMin_) return kOk;

        std::uint8_t* parent = nullptr;
        if (int rc = fetch(path.levels[level - 1].page, parent)) return rc;
        const int childIndex = path.levels[level - 1].index;
        const int pc = count(parent);
        if (isLeaf(parent) || pc == 0 || childIndex > pc) return kInconsistent;
        const bool pageIsLeft = childIndex < pc;
        const int separatorIndex = pageIsLeft ? childIndex : childIndex - 1;
        const std::uint32_t siblingAddress =
            child(parent, pageIsLeft ? childIndex + 1 : childIndex - 1);
        std::uint8_t* sibling = nullptr;
        if (int rc = fetch(siblingAddress, sibling)) return rc;
        if (isLeaf(sibling)) return kInconsistent;
        const int sn = count(sibling);

        if (sn > internalMin_) {
            // Rotate one key and one child through the separator.
            if (pageIsLeft) {
                std::memcpy(internalKey(page, n), internalKey(parent, separatorIndex), k);
                std::memcpy(childSlot(page, n + 1), childSlot(sibling, 0), 4);
                std::memcpy(internalKey(parent, separatorIndex), internalKey(sibling, 0), k);
                std::memmove(internalKey(sibling, 0), internalKey(sibling, 1),
                             std::size_t(sn - 1) * k);
                std::memmove(childSlot(sibling, 0), childSlot(sibling, 1), std::size_t(sn) * 4);
            } else {
                std::memmove(internalKey(page, 1), internalKey(page, 0), std::size_t(n) * k);
                std::memmove(childSlot(page, 1), childSlot(page, 0), std::size_t(n + 1) * 4);
                std::memcpy(internalKey(page, 0), internalKey(parent, separatorIndex), k);
                std::memcpy(childSlot(page, 0), childSlot(sibling, sn), 4);
                std::memcpy(internalKey(parent, separatorIndex), internalKey(sibling, sn - 1), k);
            }
            setCount(page, n + 1);
            setCount(sibling, sn - 1);
            changed(page);
            changed(sibling);
            changed(parent);
            return kOk;
        }

        // Merge the pair, pulling the separator down between them.
        std::uint8_t* left = pageIsLeft ? page : sibling;
        std::uint8_t* right = pageIsLeft ? sibling : page;
        const std::uint32_t leftAddress = pageIsLeft ? address : siblingAddress;
        const std::uint32_t rightAddress = pageIsLeft ? siblingAddress : address;
        const int ln = count(left), rn = count(right);
        if (ln + 1 + rn > internalMax_) return kInconsistent;
        std::memcpy(internalKey(left, ln), internalKey(parent, separatorIndex), k);
        std::memcpy(internalKey(left, ln + 1), internalKey(right, 0), std::size_t(rn) * k);
        std::memcpy(childSlot(left, ln + 1), childSlot(right, 0), std::size_t(rn + 1) * 4);
        setCount(left, ln + 1 + rn);
        if (int rc = unlink(leftAddress, left, right)) return rc;
        if (int rc = freePage(rightAddress)) return rc;
        removeFromInternal(parent, separatorIndex);
    }
    return kOk;
}

// ---------------------------------------------------------------------------------------
// Adjusting data items

int Btree::adjustData(const std::uint8_t* key, std::uint32_t count, std::uint32_t delta) {
    beginOperation();
    if (dataSize_ < 4) return kInconsistent;
    std::uint8_t probe[kMaxStoredKeyLength];
    std::memcpy(probe, key, userKeyLength_);
    if (duplicates_) std::memset(probe + userKeyLength_, 0, kDuplicateSuffixSize);
    Path path;
    std::uint8_t* page = nullptr;
    if (int rc = descend(probe, path, page)) return rc;
    std::uint32_t address = path.levels[path.depth].page;
    int index = path.levels[path.depth].index;
    if (index >= Btree::count(page)) {
        --index;
        if (int rc = stepForward(address, index, page)) return rc;
    }
    if (compareUser(leafKey(page, index), probe) != 0) return kNoMatch;
    for (std::uint32_t done = 0; done < count; ++done) {
        if (done > 0)
            if (int rc = stepForward(address, index, page)) return rc;
        std::uint8_t* item = leafData(page, index);
        storeU32(item, loadU32(item) + delta);
        changed(page);
    }
    return kOk;
}

}  // namespace qel::filesys::indexed
