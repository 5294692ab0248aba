// The binary message file ("QEL" + language + ".TAB"): a 16-byte header and then
// fixed 254-byte records, searched in file order. Shared by the reader (CMGETERROR)
// and the tool that builds the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::msgfile {

inline constexpr uint32_t kMagic = 0xBCB0;       // 48304, little-endian in the file
inline constexpr std::size_t kNumberLength = 4;  // four ASCII digits
inline constexpr std::size_t kTextLength = 250;  // NUL-terminated or filling the field

struct Header {
    unsigned char magic[4];        // kMagic, 32-bit little-endian
    unsigned char firstRecord[4];  // file offset of the first record, little-endian
    unsigned char version;         // must be 0
    unsigned char byteOrder;       // must be 0
    unsigned char unused10;
    unsigned char mustBeFour;  // must be 4
    unsigned char unused12[2];
    unsigned char unused14[2];
};
static_assert(sizeof(Header) == 16);
static_assert(offsetof(Header, firstRecord) == 4);
static_assert(offsetof(Header, version) == 8);
static_assert(offsetof(Header, byteOrder) == 9);
static_assert(offsetof(Header, mustBeFour) == 11);

struct Record {
    char number[kNumberLength];  // e.g. "7050"
    char text[kTextLength];
};
static_assert(sizeof(Record) == 254);
static_assert(offsetof(Record, text) == 4);

inline uint32_t readLittleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void writeLittleEndian32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace qel::msgfile
