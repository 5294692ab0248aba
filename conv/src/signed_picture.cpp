/*
 * Reads and writes client picture texts made of a sign and decimal digits. readPictureLoosely
 * reads the way the C library does. readPicture18 is strict and throws OverflowType. writePicture
 * writes a fixed width with leading zeros.
 */
#include "signed_picture.h"

namespace qel::conv {

namespace {
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

std::int64_t readPictureLoosely(const unsigned char* text, std::uint32_t length) {
    std::uint32_t i = 0;
    while (i < length && text[i] == ' ') ++i;
    bool negative = false;
    // A sign counts only directly after the blanks: "  -12x" gives -12, and "abc" gives 0.
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t value = 0;
    for (; i < length && isDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
    return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

std::int64_t readPicture18(const unsigned char* text, std::uint32_t length) {
    std::uint32_t i = 0;
    while (i < length && text[i] == ' ') ++i;
    if (i == length) throw OverflowType::kNotANumber;
    const unsigned char first = text[i];
    if (first != '+' && first != '-' && first != '.' && !isDigit(first)) {
        throw OverflowType::kNotANumber;
    }
    const bool negative = first == '-';
    if (first == '+' || first == '-') ++i;
    while (i < length && text[i] == '0') ++i;
    std::int64_t value = 0;
    int digits = 0;
    for (; i < length && isDigit(text[i]); ++i) {
        if (++digits > 18) throw OverflowType::kTooLarge;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

void writePicture(std::int64_t value, unsigned char* out, std::uint32_t digits) {
    out[0] = value < 0 ? '-' : '+';
    // The magnitude is negated in unsigned arithmetic, so the most negative int64 value is
    // handled. Digits are filled from the right, so value -42 with 4 digits gives "-0042".
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    for (std::uint32_t i = digits; i > 0; --i) {
        out[i] = static_cast<unsigned char>('0' + magnitude % 10);
        magnitude /= 10;
    }
}

}  // namespace qel::conv
