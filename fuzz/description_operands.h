// Shared by the conversion fuzz targets: how many operand bytes follow each code of a
// parameter description, so that random descriptions keep their codes in step.
#pragma once

#include <cstddef>

inline std::size_t operandBytes(unsigned char code) {
    switch (code) {
        case 0xF2:
        case 0xF6:
        case 0xF7:
        case 0xFF:
            return 0;
        case 0xF4:
        case 0xF8:
        case 0xFA:
            return 2;
        case 0xF3:
        case 0xFC:
        case 0xFD:
            return 4;
        case 0xF5:
        case 0xF9:
        case 0xFB:
            return 5;
        case 0xFE:
            return 18;
        default:
            break;
    }
    // Picture, float and double items carry three 16-bit operands.
    const unsigned base = code & 0x0F, form = code >> 4;
    if (form >= 1 && form <= 3 && (base == 1 || (base >= 6 && base <= 9))) return 6;
    return 2;  // items 0 to 10, and codes the walks reject
}
