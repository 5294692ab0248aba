// Packed and zoned decimal forms; the arithmetic wraps modulo 2^32 (see the header).
#include "local_number_forms.h"

#include <algorithm>

namespace qel::api {

namespace {

constexpr unsigned char kPackedPlus = 0x0C;
constexpr unsigned char kPackedMinus = 0x0D;
constexpr unsigned char kZonePlus = 0x30;
constexpr unsigned char kZoneMinus = 0x70;

// Digit k counted from the right of a packed number (k = 0 is the high half of the last
// byte, next to the sign). A packed number of n bytes holds 2n - 1 digits.
std::size_t digitCapacity(std::span<const unsigned char> packed) {
    return packed.empty() ? 0 : packed.size() * 2 - 1;
}

unsigned char packedDigit(std::span<const unsigned char> packed, std::size_t k) {
    const std::size_t nibble = packed.size() * 2 - 2 - k;  // from the left, sign excluded
    const unsigned char byte = packed[nibble / 2];
    return nibble % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

void setPackedDigit(std::span<unsigned char> packed, std::size_t k, unsigned char digit) {
    const std::size_t nibble = packed.size() * 2 - 2 - k;
    unsigned char& byte = packed[nibble / 2];
    if (nibble % 2 == 0)
        byte = static_cast<unsigned char>((byte & 0x0F) | (digit << 4));
    else
        byte = static_cast<unsigned char>((byte & 0xF0) | (digit & 0x0F));
}

void setSign(std::span<unsigned char> packed, unsigned char sign) {
    packed.back() = static_cast<unsigned char>((packed.back() & 0xF0) | sign);
}

}  // namespace

int32_t packedToInteger(std::span<const unsigned char> packed) {
    if (packed.empty()) return 0;
    uint32_t value = 0;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        value = value * 10u + (packed[i] >> 4);
        if (i + 1 < packed.size()) value = value * 10u + (packed[i] & 0x0F);
    }
    if ((packed.back() & 0x0F) == kPackedMinus) value = 0u - value;
    return static_cast<int32_t>(value);  // modulo 2^32, defined since C++20
}

void integerToPacked(int32_t value, std::span<unsigned char> packed) {
    std::fill(packed.begin(), packed.end(), 0);
    if (packed.empty()) return;
    // The magnitude in unsigned arithmetic: 0 - value is defined for INT32_MIN too.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) magnitude = 0u - magnitude;
    setSign(packed, value < 0 ? kPackedMinus : kPackedPlus);
    for (std::size_t k = 0; k < digitCapacity(packed) && magnitude != 0; ++k) {
        setPackedDigit(packed, k, static_cast<unsigned char>(magnitude % 10u));
        magnitude /= 10u;
    }
}

void zonedToPacked(std::span<const unsigned char> zoned, std::span<unsigned char> packed) {
    std::fill(packed.begin(), packed.end(), 0);
    if (packed.empty() || zoned.empty()) return;
    const std::size_t digits = std::min(zoned.size(), digitCapacity(packed));
    for (std::size_t k = 0; k < digits; ++k)
        setPackedDigit(packed, k, zoned[zoned.size() - 1 - k] & 0x0F);
    setSign(packed, (zoned.back() & 0xF0) == kZoneMinus ? kPackedMinus : kPackedPlus);
}

void packedToZoned(std::span<const unsigned char> packed, std::span<unsigned char> zoned) {
    if (zoned.empty()) return;
    const std::size_t capacity = digitCapacity(packed);
    for (std::size_t k = 0; k < zoned.size(); ++k) {
        const unsigned char digit = k < capacity ? packedDigit(packed, k) : 0;
        zoned[zoned.size() - 1 - k] = static_cast<unsigned char>(kZonePlus | digit);
    }
    const bool negative = !packed.empty() && (packed.back() & 0x0F) == kPackedMinus;
    zoned.back() =
        static_cast<unsigned char>((negative ? kZoneMinus : kZonePlus) | (zoned.back() & 0x0F));
}

}  // namespace qel::api
