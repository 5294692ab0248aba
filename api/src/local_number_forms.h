// Packed and zoned decimal forms of the local format (ASCII zoned digits with zone 3, a
// negative last digit with zone 7; packed signs 0xC and 0xD), as the local walker reads
// and writes its length and count fields.
//
// The arithmetic is unsigned 32-bit and wraps modulo 2^32: a field with more digits than
// 32 bits hold gives its value modulo 2^32, never undefined behaviour. Negative values are
// negated as unsigned numbers, so INT32_MIN has a magnitude too (2147483648).
#pragma once

#include <cstdint>
#include <span>

namespace qel::api {

// Digits from the first byte on, the last byte's low half the sign (0xD negative).
int32_t packedToInteger(std::span<const unsigned char> packed);

// Clears the bytes and writes the value's digits from the right (high digits that do
// not fit are dropped), sign 0xC for values >= 0, 0xD for negative ones.
void integerToPacked(int32_t value, std::span<unsigned char> packed);

// The digits of `zoned` from the right into `packed`; leading halves are 0. The sign is
// 0xD when the last zoned byte has zone 7, else 0xC.
void zonedToPacked(std::span<const unsigned char> zoned, std::span<unsigned char> packed);

// The digits of `packed` from the right into `zoned` as 0x30 + digit; leading positions
// are "0". The last zoned byte carries zone 7 for sign 0xD, else zone 3.
void packedToZoned(std::span<const unsigned char> packed, std::span<unsigned char> zoned);

// Bytes of the packed form of a zoned number of `zonedLength` digits.
constexpr std::size_t packedLengthOfZoned(std::size_t zonedLength) {
    return zonedLength / 2 + 1;
}

}  // namespace qel::api
