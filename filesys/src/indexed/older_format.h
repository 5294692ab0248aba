// On-disk layout of what files of the older version (version word 0x00199605) have and
// current files do not: the record pages that hold their records, and the header fields
// that describe them. The same header offsets mean other things in current files, so the
// older meaning is a view of its own, `OlderHeaderFixed`, reached only through
// `IsamFileBlock::olderFixed()` for a file whose options word marks the older version.
//
// A record page of P bytes at address A: a 32-byte header, then the records one after the
// other in ascending primary key order, each an 8-byte record header (length, page address)
// followed by its data, without gaps. A record's address is the address of its data, so the
// first record of a page is at A + 40. Record pages are chained both ways in key order; the
// header names the first, and freed pages form a list of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexed/indexed_format.h"

namespace qel::filesys::indexed::older {

inline constexpr std::uint16_t kRecordPageKind = 4;
inline constexpr std::uint16_t kFreeRecordPageKind = 8;
// Next and previous page links: -1 means none (the header's own links use 0).
inline constexpr std::uint32_t kNoPage = 0xFFFFFFFF;

struct RecordPageHeader {
    std::uint16_t kind;  // kRecordPageKind
    std::uint16_t unused2;
    std::uint32_t recordCount;
    std::uint32_t firstRecord;  // A + 40
    std::uint32_t lastRecord;
    std::uint32_t freeBytes;  // P - 32 - the bytes the records take (headers included)
    std::uint32_t usedEnd;    // file offset just after the last record
    std::uint32_t next;       // kNoPage = none
    std::uint32_t previous;   // kNoPage = none
};
static_assert(sizeof(RecordPageHeader) == 32);
static_assert(offsetof(RecordPageHeader, kind) == 0);
static_assert(offsetof(RecordPageHeader, unused2) == 2);
static_assert(offsetof(RecordPageHeader, recordCount) == 4);
static_assert(offsetof(RecordPageHeader, firstRecord) == 8);
static_assert(offsetof(RecordPageHeader, lastRecord) == 12);
static_assert(offsetof(RecordPageHeader, freeBytes) == 16);
static_assert(offsetof(RecordPageHeader, usedEnd) == 20);
static_assert(offsetof(RecordPageHeader, next) == 24);
static_assert(offsetof(RecordPageHeader, previous) == 28);

// The 8 bytes before each record's data.
struct RecordHeader {
    std::uint32_t length;
    std::uint32_t page;  // address of the record page that holds the record
};
static_assert(sizeof(RecordHeader) == 8);
static_assert(offsetof(RecordHeader, page) == 4);

// A freed record page: the kind at 0 and the next free record page (0 = none) at 24; the
// other bytes of its 32-byte header are not significant (written as zeros here).
inline constexpr std::size_t kFreeKindOffset = 0;
inline constexpr std::size_t kFreeNextOffset = 24;

inline constexpr std::uint32_t kPageHeaderSize = sizeof(RecordPageHeader);
inline constexpr std::uint32_t kRecordOverhead = sizeof(RecordHeader);
inline constexpr std::uint32_t kFirstRecordOffset = kPageHeaderSize + kRecordOverhead;  // 40

// The fixed header part as a file of the older version uses it. Same 332 bytes as
// IsamHeaderFixed; the fields named differently here are the ones whose meaning differs.
struct OlderHeaderFixed {
    std::uint32_t headerLength;
    std::uint32_t version;  // kOlderVersion
    char tag[4];
    std::uint32_t reserved12;
    std::uint32_t recordCount;
    std::uint32_t firstFreeRecordPage;  // 0 = none
    std::uint32_t firstRecordPage;      // lowest primary keys; 0 = no record yet
    std::uint8_t sameAsCurrent28[84];   // offsets 28..111 mean what they do in current files
    std::uint32_t perOpenCacheSlots;
    std::uint32_t perOpenSlotDescriptors;
    std::uint32_t perOpenCacheBuffers;
    std::uint32_t recordPageSize;  // P, kept in the file
    std::uint8_t sameAsCurrent128[52];
    std::uint32_t perOpenMostRecentSlot;
    std::uint32_t perOpenSlotsInUse;
    std::uint8_t sameAsCurrent188[144];
};
static_assert(sizeof(OlderHeaderFixed) == sizeof(IsamHeaderFixed));
static_assert(offsetof(OlderHeaderFixed, recordCount) == offsetof(IsamHeaderFixed, recordCount));
static_assert(offsetof(OlderHeaderFixed, firstFreeRecordPage) == 20);
static_assert(offsetof(OlderHeaderFixed, firstRecordPage) == 24);
static_assert(offsetof(OlderHeaderFixed, sameAsCurrent28) == 28);
static_assert(offsetof(OlderHeaderFixed, perOpenCacheSlots) == 112);
static_assert(offsetof(OlderHeaderFixed, perOpenSlotDescriptors) == 116);
static_assert(offsetof(OlderHeaderFixed, perOpenCacheBuffers) == 120);
static_assert(offsetof(OlderHeaderFixed, recordPageSize) == 124);
static_assert(offsetof(OlderHeaderFixed, sameAsCurrent128) == 128);
static_assert(offsetof(OlderHeaderFixed, perOpenMostRecentSlot) == 180);
static_assert(offsetof(OlderHeaderFixed, perOpenSlotsInUse) == 184);
static_assert(offsetof(OlderHeaderFixed, sameAsCurrent188) == 188);

// The record page size and cache of an older-version file, chosen by its maximum record
// length at open.
struct PageGeometry {
    std::uint32_t pageSize = 0;  // P, which is also the file's page size from the open on
    std::uint32_t slots = 0;     // cached record pages
};

}  // namespace qel::filesys::indexed::older
