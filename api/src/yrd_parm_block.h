// The transaction-manager parameter block: a fixed header (location, program, status
// trailer, parameter count), the 32-bit size of every parameter, then the parameters'
// data. Integers are little-endian until the header is converted to the remote format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "qel40api.h"

namespace qel::api {

#pragma pack(push, 1)
struct YrdBlockHeader {
    char blank;                                              // 0x20
    char location[8];                                        // blank-padded
    char program[8];                                         // blank-padded
    uint16_t lastCha8Bin4Parameter;                          // 1-based; 0 when none
    uint16_t appType;                                        // the linkage entry's AppType
    unsigned char statusTrailer[QEL_STATUS_TRAILER_LENGTH];  // filled in by the server
    unsigned char zeros[21];
    uint16_t count;
};
#pragma pack(pop)

static_assert(sizeof(YrdBlockHeader) == 56);
static_assert(offsetof(YrdBlockHeader, location) == 1);
static_assert(offsetof(YrdBlockHeader, program) == 9);
static_assert(offsetof(YrdBlockHeader, lastCha8Bin4Parameter) == 17);
static_assert(offsetof(YrdBlockHeader, appType) == 19);
static_assert(offsetof(YrdBlockHeader, statusTrailer) == 21);
static_assert(offsetof(YrdBlockHeader, count) == 54);

inline constexpr std::size_t kYrdFixedHeaderLength = sizeof(YrdBlockHeader);
inline constexpr std::size_t kYrdSizeFieldLength = 4;
// Offsets of the two packed status numbers within the block.
inline constexpr std::size_t kYrdFirstStatusOffset = offsetof(YrdBlockHeader, statusTrailer) + 4;
inline constexpr std::size_t kYrdSecondStatusOffset = offsetof(YrdBlockHeader, statusTrailer) + 8;
// The count field is 16 bits wide.
inline constexpr int32_t kYrdMaxParameters = 0xFFFF;
// The block is dumped to the trace up to this length when it comes back.
inline constexpr std::size_t kYrdDumpLength = 100;

// The header's length for `count` parameters: the fixed part and one size field each.
constexpr std::size_t yrdHeaderLength(std::size_t count) {
    return kYrdFixedHeaderLength + kYrdSizeFieldLength * count;
}

// The description that converts a header of `count` parameters: the size, no layout,
// CHA 17 (blank, location, program), BIN 2, BIN 2, HEX 33, BIN 2 (the count), then a
// fixed group of one BIN 4 repeated `count` times; with no parameters the end code
// stands where the group would start.
inline constexpr std::size_t kYrdHeaderDescriptionLength = 30;
std::array<ParmDescriptionByte, kYrdHeaderDescriptionLength> yrdHeaderDescription(uint16_t count);

}  // namespace qel::api
