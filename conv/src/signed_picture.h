// Signed picture texts of the client: a sign character followed by decimal digits.
#pragma once

#include <cstdint>

namespace qel::conv {

// Thrown by the 18-digit conversions; the converters turn it into reason 7963.
enum class OverflowType { kNotANumber = 1, kTooLarge = 2 };

// Reads `length` characters as the C library reads a long: leading blanks, an optional
// sign, then digits up to the first non-digit (none gives 0).
std::int64_t readPictureLoosely(const unsigned char* text, std::uint32_t length);

// Reads a picture of up to 18 significant digits: leading blanks, then '+', '-', '.' or
// a digit, leading zeros, then at most 18 digits. Throws OverflowType.
std::int64_t readPicture18(const unsigned char* text, std::uint32_t length);

// Writes the sign ('+' for zero) and |value| as `digits` digits with leading zeros.
void writePicture(std::int64_t value, unsigned char* out, std::uint32_t digits);

}  // namespace qel::conv
