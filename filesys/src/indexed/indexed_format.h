// On-disk layout of an indexed file: header fixed part, key table, index headers, index
// pages, record slots and free headers. Every integer is little-endian; an "address" is a
// 32-bit byte offset from the start of the file, 0 meaning none.
//
// The structures below are the exact bytes of the file. Fields named `perOpen...` are
// not significant on disk: open sets them afresh, and the run time keeps its real per-open
// state (pointers, handles, caches) outside the image, so they stay zero in files written
// here.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel::filesys::indexed {

static_assert(std::endian::native == std::endian::little,
              "the indexed file layouts are read and written in place");

inline constexpr std::uint32_t kCurrentVersion = 0x00199609;
inline constexpr std::uint32_t kOlderVersion = 0x00199605;  // chained record pages
inline constexpr std::uint32_t kByteOrderWord = 0x01020304;
inline constexpr char kIndexedTag[4] = {'R', 'O', 'Q', 'I'};
inline constexpr char kSequentialTag[4] = {'R', 'O', 'Q', 'S'};
inline constexpr char kIndexHeaderTag[8] = {'R', 'O', 'Q', '_', 'F', 'I', 'L', 'X'};

inline constexpr std::uint32_t kMaxKeys = 255;
inline constexpr std::uint32_t kMaxKeyLength = 255;
inline constexpr std::uint32_t kKeyTableOffset = 332;
inline constexpr std::uint32_t kIndexHeaderSize = 996;
inline constexpr std::uint32_t kMinHeaderLength = 88;
inline constexpr std::uint32_t kFreeSpaceClasses = 6;

// Open flags (header offset 72).
inline constexpr std::uint32_t kOpenedForInput = 0x2;
inline constexpr std::uint32_t kOpenedForWriting = 0x4;
inline constexpr std::uint32_t kSequenceCheckCurrent = 0x8;
inline constexpr std::uint32_t kSequenceCheckHighest = 0x10;

// Options word (header offset 108): only bit 0 survives an open; bit 1 marks the older version.
inline constexpr std::uint32_t kOptionOlderVersion = 0x2;

struct FreeClassHead {
    std::uint32_t firstSize;     // size of the first free slot of the class
    std::uint32_t firstAddress;  // 0 = empty
};
static_assert(sizeof(FreeClassHead) == 8);

// The fixed part of the header, offsets 0..331, as current files use it. Files of the older
// version give offsets 20, 24, 112-124, 180 and 184 other meanings: see older_format.h.
struct IsamHeaderFixed {
    std::uint32_t headerLength;  // multiple of 1024
    std::uint32_t version;
    char tag[4];               // "ROQI"
    std::uint32_t reserved12;  // never read by open
    std::uint32_t recordCount;
    std::uint32_t perOpenAppendOffset;
    std::uint32_t zero24;
    std::uint32_t perOpenLastRecordAddress;
    std::uint32_t perOpenField32;
    std::uint8_t zero36[32];
    std::uint32_t byteOrder;         // 0x01020304
    std::uint32_t perOpenOpenFlags;  // 1 when created
    std::uint32_t zero76;
    std::uint32_t perOpenFileHandle;
    std::uint32_t pageSize;  // largest page size of the indexes
    std::uint32_t keyCount;
    std::uint32_t minRecordLength;
    std::uint32_t maxRecordLength;
    std::uint32_t thirdLength;
    std::uint32_t shortestRecord;  // largest key offset + key length
    std::uint32_t options;
    std::uint32_t perOpenLastSlotSize;
    std::uint32_t perOpenRecordBuffer;
    std::uint32_t zero120;
    std::uint32_t perOpenRecordBufferSize;
    std::uint32_t perOpenKeyOfReference;
    std::uint32_t keyTableOffset;  // 332
    std::uint8_t zero136[40];
    std::uint32_t perOpenKeyTable;
    std::uint32_t perOpenAppendBuffer;
    std::uint32_t perOpenAppendFill;
    std::uint32_t perOpenClassCount;               // 5 or 1
    std::uint32_t firstFreePage;                   // 0 = none
    FreeClassHead freeClasses[kFreeSpaceClasses];  // class k at index k - 1
    std::uint8_t zero244[88];
};
static_assert(sizeof(IsamHeaderFixed) == kKeyTableOffset);
static_assert(offsetof(IsamHeaderFixed, version) == 4);
static_assert(offsetof(IsamHeaderFixed, tag) == 8);
static_assert(offsetof(IsamHeaderFixed, reserved12) == 12);
static_assert(offsetof(IsamHeaderFixed, recordCount) == 16);
static_assert(offsetof(IsamHeaderFixed, perOpenAppendOffset) == 20);
static_assert(offsetof(IsamHeaderFixed, zero24) == 24);
static_assert(offsetof(IsamHeaderFixed, perOpenLastRecordAddress) == 28);
static_assert(offsetof(IsamHeaderFixed, perOpenField32) == 32);
static_assert(offsetof(IsamHeaderFixed, zero36) == 36);
static_assert(offsetof(IsamHeaderFixed, byteOrder) == 68);
static_assert(offsetof(IsamHeaderFixed, perOpenOpenFlags) == 72);
static_assert(offsetof(IsamHeaderFixed, zero76) == 76);
static_assert(offsetof(IsamHeaderFixed, perOpenFileHandle) == 80);
static_assert(offsetof(IsamHeaderFixed, pageSize) == 84);
static_assert(offsetof(IsamHeaderFixed, keyCount) == 88);
static_assert(offsetof(IsamHeaderFixed, minRecordLength) == 92);
static_assert(offsetof(IsamHeaderFixed, maxRecordLength) == 96);
static_assert(offsetof(IsamHeaderFixed, thirdLength) == 100);
static_assert(offsetof(IsamHeaderFixed, shortestRecord) == 104);
static_assert(offsetof(IsamHeaderFixed, options) == 108);
static_assert(offsetof(IsamHeaderFixed, perOpenLastSlotSize) == 112);
static_assert(offsetof(IsamHeaderFixed, perOpenRecordBuffer) == 116);
static_assert(offsetof(IsamHeaderFixed, zero120) == 120);
static_assert(offsetof(IsamHeaderFixed, perOpenRecordBufferSize) == 124);
static_assert(offsetof(IsamHeaderFixed, perOpenKeyOfReference) == 128);
static_assert(offsetof(IsamHeaderFixed, keyTableOffset) == 132);
static_assert(offsetof(IsamHeaderFixed, zero136) == 136);
static_assert(offsetof(IsamHeaderFixed, perOpenKeyTable) == 176);
static_assert(offsetof(IsamHeaderFixed, perOpenAppendBuffer) == 180);
static_assert(offsetof(IsamHeaderFixed, perOpenAppendFill) == 184);
static_assert(offsetof(IsamHeaderFixed, perOpenClassCount) == 188);
static_assert(offsetof(IsamHeaderFixed, firstFreePage) == 192);
static_assert(offsetof(IsamHeaderFixed, freeClasses) == 196);
static_assert(offsetof(IsamHeaderFixed, zero244) == 244);

// Key flags (KeyTableEntry::flags, KeyDescription flags).
inline constexpr std::uint16_t kKeyAllowsDuplicates = 0x1;
// Key types.
inline constexpr std::uint8_t kKeyTypeBytes = 0;   // compared bytewise, unsigned
inline constexpr std::uint8_t kKeyTypeNumber = 1;  // unsigned 32-bit, machine byte order

// One key of the key table at header offset 332, key 0 (the primary key) first.
struct KeyTableEntry {
    std::uint32_t indexHeaderOffset;  // within the header
    std::uint32_t perOpenIndexHeader;
    std::uint16_t keyOffset;  // 0-based offset in the record
    std::uint16_t keyLength;  // 1..255
    std::uint16_t flags;      // kKeyAllowsDuplicates
    std::uint8_t keyType;     // kKeyTypeBytes or kKeyTypeNumber
    std::uint8_t zero15;
};
static_assert(sizeof(KeyTableEntry) == 16);
static_assert(offsetof(KeyTableEntry, perOpenIndexHeader) == 4);
static_assert(offsetof(KeyTableEntry, keyOffset) == 8);
static_assert(offsetof(KeyTableEntry, keyLength) == 10);
static_assert(offsetof(KeyTableEntry, flags) == 12);
static_assert(offsetof(KeyTableEntry, keyType) == 14);
static_assert(offsetof(KeyTableEntry, zero15) == 15);

// Index flags (IndexHeader::flags).
inline constexpr std::uint32_t kIndexKeyTypeMask = 0xFF;
inline constexpr std::uint32_t kIndexDuplicates = 0x100;     // stored keys carry a 4-byte suffix
inline constexpr std::uint32_t kIndexMakingPage = 0x200;     // only while a page is being made
inline constexpr std::uint32_t kIndexOlderCapacity = 0x400;  // capacities without the reserve of 2

inline constexpr std::uint32_t kDuplicateSuffixSize = 4;
inline constexpr std::uint32_t kMaxStoredKeyLength = 512;  // size of the current-key field

// The header of one index, 996 bytes per key, inside the file header.
struct IndexHeader {
    char tag[8];  // "ROQ_FILX"
    std::uint32_t zero8;
    std::uint32_t rootAddress;  // 0 until the first open that is closed after writing
    std::uint32_t zero16;
    std::uint32_t dataSize;         // 4 for key 0 (record address), else the primary key length
    std::uint32_t internalMaxKeys;  // capacity - 1
    std::uint32_t internalMinKeys;  // capacity / 2
    std::uint32_t leafMaxKeys;
    std::uint32_t leafMinKeys;
    std::uint32_t perOpenInternalKeyOffset;  // 24 + 4 * internal capacity
    std::uint32_t perOpenLeafKeyOffset;      // 20 + (leaf capacity + 1) * data size
    std::uint32_t perOpenFileHandle;
    std::uint32_t perOpenFileBlock;
    std::uint32_t pageSize;
    std::uint32_t flags;             // kIndexKeyTypeMask, kIndexDuplicates, kIndexOlderCapacity
    std::uint32_t storedKeyLength;   // key length, plus 4 with duplicates
    std::uint8_t perOpenState[407];  // page cache, position (kept in memory elsewhere)
    std::uint8_t keyNumber;          // 0-based, stored in every page the index makes
    std::uint32_t perOpenRootAsRead;
    std::uint32_t headerOffset;  // offset of this index header within the file
    std::uint8_t perOpenCurrentKey[kMaxStoredKeyLength];
};
static_assert(sizeof(IndexHeader) == kIndexHeaderSize);
static_assert(offsetof(IndexHeader, zero8) == 8);
static_assert(offsetof(IndexHeader, rootAddress) == 12);
static_assert(offsetof(IndexHeader, zero16) == 16);
static_assert(offsetof(IndexHeader, dataSize) == 20);
static_assert(offsetof(IndexHeader, internalMaxKeys) == 24);
static_assert(offsetof(IndexHeader, internalMinKeys) == 28);
static_assert(offsetof(IndexHeader, leafMaxKeys) == 32);
static_assert(offsetof(IndexHeader, leafMinKeys) == 36);
static_assert(offsetof(IndexHeader, perOpenInternalKeyOffset) == 40);
static_assert(offsetof(IndexHeader, perOpenLeafKeyOffset) == 44);
static_assert(offsetof(IndexHeader, perOpenFileHandle) == 48);
static_assert(offsetof(IndexHeader, perOpenFileBlock) == 52);
static_assert(offsetof(IndexHeader, pageSize) == 56);
static_assert(offsetof(IndexHeader, flags) == 60);
static_assert(offsetof(IndexHeader, storedKeyLength) == 64);
static_assert(offsetof(IndexHeader, perOpenState) == 68);
static_assert(offsetof(IndexHeader, keyNumber) == 475);
static_assert(offsetof(IndexHeader, perOpenRootAsRead) == 476);
static_assert(offsetof(IndexHeader, headerOffset) == 480);
static_assert(offsetof(IndexHeader, perOpenCurrentKey) == 484);

// The layout of index pages is in btree_page.h.

// Record slot byte 0.
inline constexpr std::uint8_t kSlotKindMask = 0x0F;
inline constexpr std::uint8_t kSlotRecord = 4;
inline constexpr std::uint8_t kSlotFree = 8;
inline constexpr std::uint8_t kSlotHasSlack = 0x10;
inline constexpr unsigned kSlotShortSlackShift = 5;  // bits 5-7: slack of 1 to 3 bytes

// The 4-byte header of a record slot; the record follows, then the slack (when the slack is
// 4 bytes or more: its length as a u32, then spaces; 1 to 3 bytes: spaces).
struct RecordSlotHeader {
    std::uint8_t flags;
    std::uint8_t length[3];  // record length + 4, 24 bits: low 16 bits first, then the high 8
};
static_assert(sizeof(RecordSlotHeader) == 4);
static_assert(offsetof(RecordSlotHeader, length) == 1);

// The 12-byte header of a free record slot or free page.
struct FreeHeader {
    std::uint8_t flags;    // bits 0-3 = kSlotFree
    std::uint8_t size[3];  // whole size of the slot or page, 24 bits
    std::uint32_t nextAddress;
    std::uint32_t nextSize;  // 0 for a free page
};
static_assert(sizeof(FreeHeader) == 12);
static_assert(offsetof(FreeHeader, size) == 1);
static_assert(offsetof(FreeHeader, nextAddress) == 4);
static_assert(offsetof(FreeHeader, nextSize) == 8);

inline constexpr std::uint32_t getU24(const std::uint8_t (&b)[3]) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16;
}
inline constexpr void putU24(std::uint8_t (&b)[3], std::uint32_t v) {
    b[0] = std::uint8_t(v);
    b[1] = std::uint8_t(v >> 8);
    b[2] = std::uint8_t(v >> 16);
}

// Unaligned little-endian access to page and record bytes.
inline std::uint32_t loadU32(const void* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void storeU32(void* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Where the parts of a header lie for a given number of keys.
struct HeaderLayout {
    std::uint32_t indexHeadersOffset;  // index header of key i at this + 996 * i
    std::uint32_t headerLength;
};

// The header size rule: the fixed part grows by 16 bytes a key past the second and is then
// rounded with 8 always added; the total is rounded with 1024 always added.
inline constexpr HeaderLayout headerLayout(std::uint32_t keyCount) {
    std::uint32_t fixed = 364;
    if (keyCount > 2) fixed += 16 * (keyCount - 2);
    fixed = fixed / 8 * 8 + 8;
    std::uint32_t length = fixed + kIndexHeaderSize * keyCount;
    length = length / 1024 * 1024 + 1024;
    return {fixed, length};
}
static_assert(headerLayout(1).indexHeadersOffset == 368 && headerLayout(1).headerLength == 2048);
static_assert(headerLayout(3).indexHeadersOffset == 384 && headerLayout(3).headerLength == 4096);

// Open accepts every header length create can produce, and the historical limit.
inline constexpr std::uint32_t kMaxHeaderLength = headerLayout(kMaxKeys).headerLength >
                                                          4444 + kMaxKeys* kIndexHeaderSize
                                                      ? headerLayout(kMaxKeys).headerLength
                                                      : 4444 + kMaxKeys* kIndexHeaderSize;
static_assert(kMaxHeaderLength == 259072);

}  // namespace qel::filesys::indexed
