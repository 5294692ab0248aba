// Codes of a parameter description as the conversion driver reads them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qel::conv {

enum DescCode : unsigned char {
    kDescNoLayout = 0xF2,
    kDescParmSize = 0xF3,
    kDescTotalOut = 0xF4,
    kDescLlBound = 0xF5,
    kDescPrefixSkip6 = 0xF6,
    kDescPrefixTwoBin = 0xF7,
    kDescSpare = 0xF8,
    kDescLengthBound = 0xF9,
    kDescInlineBound = 0xFA,
    kDescOccursCount = 0xFB,
    kDescGroupDepending = 0xFC,
    kDescGroupFixed = 0xFD,
    kDescStructName = 0xFE,
    kDescEnd = 0xFF,
};

enum ItemType : unsigned char {
    kTypeCopy = 0,
    kTypeBin = 1,
    kTypeCha = 2,
    kTypeDbcs = 3,
    kTypeHex = 4,
    kTypeMix = 5,
    kTypeNum = 6,
    kTypeNumc = 7,
    kTypePack = 8,
    kTypePacf = 9,
    kTypeCha8Bin4 = 10,
    kTypeBinAsSignedPicture = 17,
    kTypeNumAsSignedPicture = 22,
    kTypeNumcAsSignedPicture = 23,
    kTypePackAsSignedPicture = 24,
    kTypePacfAsSignedPicture = 25,
    kTypeBinAsFloat = 33,
    kTypeNumAsFloat = 38,
    kTypeNumcAsFloat = 39,
    kTypePackAsFloat = 40,
    kTypePacfAsFloat = 41,
    kTypeBinAsDouble = 49,
    kTypeNumAsDouble = 54,
    kTypeNumcAsDouble = 55,
    kTypePackAsDouble = 56,
    kTypePacfAsDouble = 57,
};

// The name shown in trace lines and error inserts; empty for codes without one.
std::string_view itemTypeName(unsigned char code);

inline std::uint16_t read16(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline std::uint32_t read32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace qel::conv
