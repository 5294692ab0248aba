// Text through the conversion tables: single-byte, double-byte and mixed text. Mixed
// text for EBCDIC hosts (shift codes) is in ebcdic_converters.cpp.
#include <cstring>

#include "item_converter.h"

namespace qel::conv {

void ItemConverter::translateSingle(const unsigned char* from, unsigned char* to,
                                    std::uint32_t length) {
    const unsigned char* table = descriptor_->hasSingle ? descriptor_->singleTable : nullptr;
    if (!table) {
        copyBytes(to, from, length);
        return;
    }
    std::uint32_t i = 0;
    // Eight lookups per store; source and target may be the same area (whole words are
    // read before they are written).
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, from + i, 8);
        std::uint64_t out = 0;
        for (int k = 0; k < 8; ++k) {
            out |= static_cast<std::uint64_t>(table[(word >> (8 * k)) & 0xFF]) << (8 * k);
        }
        std::memcpy(to + i, &out, 8);
    }
    for (; i < length; ++i) to[i] = table[from[i]];
}

void ItemConverter::translateDouble(const unsigned char* from, unsigned char* to,
                                    std::uint32_t length) {
    const ConvDoubleRow* const* rows = descriptor_->doubleRows;
    if (!rows) return;
    const unsigned char s0 = descriptor_->doubleSubstitute[0];
    const unsigned char s1 = descriptor_->doubleSubstitute[1];
    std::uint32_t i = 0;
    for (; i + 1 < length; i += 2) {
        const ConvDoubleRow* row = rows[from[i]];
        if (row) {
            const unsigned char* e = row->entry[from[i + 1]];
            const unsigned char e0 = e[0], e1 = e[1];
            to[i] = e0;
            to[i + 1] = e1;
        } else {
            to[i] = s0;
            to[i + 1] = s1;
        }
    }
    // The odd last byte of a double-byte item is no pair: it goes through the
    // single-byte table (a trailing blank stays a blank).
    if (i < length) {
        const unsigned char* table = descriptor_->hasSingle ? descriptor_->singleTable : nullptr;
        to[i] = table ? table[from[i]] : from[i];
    }
}

// ASCII servers: the target has the same layout as the source, without shift codes.
void ItemConverter::translateMixed(const unsigned char* from, unsigned char* to,
                                   std::uint32_t length) {
    const ConvDoubleRow* const* rows = descriptor_->doubleRows;
    const unsigned char* src = from;
    const unsigned char* const srcEnd = from + length;
    unsigned char* dst = to;
    while (src < srcEnd) {
        const unsigned char* run = src;
        while (run < srcEnd && !(rows && rows[*run])) ++run;
        if (run > src) {
            translateSingle(src, dst, static_cast<std::uint32_t>(run - src));
            dst += run - src;
            src = run;
        }
        if (src >= srcEnd) break;
        run = src;
        while (srcEnd - run >= 2 && rows[*run]) run += 2;
        if (run == src) break;  // a lone lead byte as the item's last byte
        translateDouble(src, dst, static_cast<std::uint32_t>(run - src));
        dst += run - src;
        src = run;
    }
}

}  // namespace qel::conv
