// Text through the conversion tables: single-byte, double-byte and mixed text. Mixed
// text for EBCDIC hosts (shift codes) is in ebcdic_converters.cpp.
#include <cstring>

#include "item_converter.h"

namespace qel::conv {

void ItemConverter::translateSingle(std::uint32_t length) {
    const unsigned char* table = descriptor_->hasSingle ? descriptor_->singleTable : nullptr;
    if (!table) {
        copyBytes(to_, from_, length);
        return;
    }
    const unsigned char* src = from_;
    unsigned char* dst = to_;
    std::uint32_t i = 0;
    // Eight lookups per store; source and target may be the same area (whole words are
    // read before they are written).
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, src + i, 8);
        std::uint64_t out = 0;
        for (int k = 0; k < 8; ++k) {
            out |= static_cast<std::uint64_t>(table[(word >> (8 * k)) & 0xFF]) << (8 * k);
        }
        std::memcpy(dst + i, &out, 8);
    }
    for (; i < length; ++i) dst[i] = table[src[i]];
}

void ItemConverter::translateDouble(std::uint32_t length) {
    const ConvDoubleRow* const* rows = descriptor_->doubleRows;
    if (!rows) return;
    const unsigned char* src = from_;
    unsigned char* dst = to_;
    const unsigned char s0 = descriptor_->doubleSubstitute[0];
    const unsigned char s1 = descriptor_->doubleSubstitute[1];
    std::uint32_t i = 0;
    for (; i + 1 < length; i += 2) {
        const ConvDoubleRow* row = rows[src[i]];
        if (row) {
            const unsigned char* e = row->entry[src[i + 1]];
            const unsigned char e0 = e[0], e1 = e[1];
            dst[i] = e0;
            dst[i + 1] = e1;
        } else {
            dst[i] = s0;
            dst[i + 1] = s1;
        }
    }
    // The odd last byte of a double-byte item is no pair: it goes through the
    // single-byte table (a trailing blank stays a blank).
    if (i < length) {
        const unsigned char* table = descriptor_->hasSingle ? descriptor_->singleTable : nullptr;
        dst[i] = table ? table[src[i]] : src[i];
    }
}

// ASCII servers: the target has the same layout as the source, without shift codes.
void ItemConverter::translateMixed(std::uint32_t length) {
    const ConvDoubleRow* const* rows = descriptor_->doubleRows;
    const unsigned char* const itemFrom = from_;
    unsigned char* const itemTo = to_;
    const unsigned char* src = from_;
    const unsigned char* const srcEnd = from_ + length;
    unsigned char* dst = to_;
    while (src < srcEnd) {
        const unsigned char* run = src;
        while (run < srcEnd && !(rows && rows[*run])) ++run;
        if (run > src) {
            from_ = src;
            to_ = dst;
            translateSingle(static_cast<std::uint32_t>(run - src));
            dst += run - src;
            src = run;
        }
        if (src >= srcEnd) break;
        run = src;
        while (srcEnd - run >= 2 && rows[*run]) run += 2;
        if (run == src) break;  // a lone lead byte as the item's last byte
        from_ = src;
        to_ = dst;
        translateDouble(static_cast<std::uint32_t>(run - src));
        dst += run - src;
        src = run;
    }
    from_ = itemFrom;
    to_ = itemTo;
}

}  // namespace qel::conv
