// Reading a parameter description: operands and the names of the item types.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "qel40api/parm_description.h"

namespace qel::conv {

// Item type 0 has no name of its own: its bytes are copied like HEX.
inline constexpr unsigned char kTypeCopy = 0;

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
