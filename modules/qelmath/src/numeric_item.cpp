/*
 * Converts a DecimalInteger to and from the raw bytes of binary, zoned and packed items, with
 * readItem and writeItem switching on the shape's form to one helper per format. Readers drop
 * leading zeros, so zero comes back as empty digits and never negative. Writers check the fit
 * before touching any byte, so an Overflow leaves the item as it was. Every helper expects a
 * non-empty span of exactly shape.length bytes.
 */
#include "numeric_item.h"

#include <cstdint>
#include <string>

namespace qelmath {

namespace {

constexpr unsigned char kZonePositive = 0x30;
constexpr unsigned char kZoneNegative = 0x70;
constexpr unsigned char kSignPack = 0x0C;
constexpr unsigned char kSignPackF = 0x0F;
constexpr unsigned char kSignNegative = 0x0D;

// A zero magnitude gives empty digits and a positive sign, whatever `negative` says.
DecimalInteger fromMagnitude(bool negative, uint64_t magnitude) {
    DecimalInteger value;
    if (magnitude != 0) {
        value.negative = negative;
        value.digits = std::to_string(magnitude);
    }
    return value;
}

// An all-zero or empty string becomes empty, which is the form of zero; "00120" becomes "120".
void trimLeadingZeros(std::string& digits) {
    size_t first = digits.find_first_not_of('0');
    digits.erase(0, first == std::string::npos ? digits.size() : first);
}

// Bytes are assembled from the last one down, so item[0] ends as the lowest byte. {0xFD, 0xFF}
// gives 0xFFFD with the sign bit set, which is sign-extended and negated to magnitude 3, giving
// -3. The eight-byte minimum negates to 2^63, which the unsigned magnitude still holds.
Outcome readBinary(std::span<const unsigned char> item, DecimalInteger& value) {
    uint64_t bits = 0;
    for (size_t i = item.size(); i-- > 0;) bits = (bits << 8) | item[i];
    unsigned width = static_cast<unsigned>(item.size() * 8);
    bool negative = width < 64 ? (bits >> (width - 1)) & 1 : bits >> 63;
    uint64_t magnitude = bits;
    if (negative) {
        if (width < 64) bits |= ~uint64_t{0} << width;  // sign-extend
        magnitude = ~bits + 1;
    }
    value = fromMagnitude(negative, magnitude);
    return Outcome::Ok;
}

// The magnitude is summed in 128 bits so that 19 digits cannot wrap. A negative value may reach
// 2^(width-1), but a positive one must stay below it: in two bytes -32768 fits and 32768
// overflows. The two's complement is written low byte first, so -3 becomes FD FF.
Outcome writeBinary(const DecimalInteger& value, std::span<unsigned char> item) {
    if (value.digits.size() > 19) return Outcome::Overflow;
    unsigned __int128 magnitude = 0;
    for (char c : value.digits) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    unsigned width = static_cast<unsigned>(item.size() * 8);
    unsigned __int128 limit = (static_cast<unsigned __int128>(1) << (width - 1));
    if (value.negative ? magnitude > limit : magnitude >= limit) return Outcome::Overflow;
    uint64_t bits = static_cast<uint64_t>(magnitude);
    if (value.negative) bits = ~bits + 1;
    for (unsigned char& byte : item) {
        byte = static_cast<unsigned char>(bits);
        bits >>= 8;
    }
    return Outcome::Ok;
}

// Each low nibble is a digit and is Invalid above 9. Zones are ignored except the last byte's,
// where zone 7 means negative, so 30 31 32 33 74 reads as -1234.
Outcome readZoned(std::span<const unsigned char> item, DecimalInteger& value) {
    std::string digits;
    for (unsigned char byte : item) {
        unsigned digit = byte & 0x0F;
        if (digit > 9) return Outcome::Invalid;
        digits += static_cast<char>('0' + digit);
    }
    trimLeadingZeros(digits);
    value.negative = (item.back() & 0xF0) == kZoneNegative && !digits.empty();
    value.digits = std::move(digits);
    return Outcome::Ok;
}

// Digits are right-aligned and padded with 0x30 bytes, so zero (empty digits) fills the whole item
// with them.
Outcome writeZoned(const DecimalInteger& value, std::span<unsigned char> item) {
    if (value.digits.size() > item.size()) return Outcome::Overflow;
    size_t lead = item.size() - value.digits.size();
    for (size_t i = 0; i < item.size(); ++i)
        item[i] = static_cast<unsigned char>(kZonePositive |
                                             (i < lead ? 0 : value.digits[i - lead] - '0'));
    if (value.negative)
        item.back() = static_cast<unsigned char>(kZoneNegative | (item.back() & 0x0F));
    return Outcome::Ok;
}

// Each byte gives two digits except the last, whose low nibble is the sign and must be A to F; B
// and D read as negative. 12 34 5D reads digits 12345 with sign D, giving -12345.
Outcome readPacked(std::span<const unsigned char> item, DecimalInteger& value) {
    std::string digits;
    for (size_t i = 0; i < item.size(); ++i) {
        unsigned high = item[i] >> 4, low = item[i] & 0x0F;
        if (high > 9) return Outcome::Invalid;
        digits += static_cast<char>('0' + high);
        if (i + 1 < item.size()) {
            if (low > 9) return Outcome::Invalid;
            digits += static_cast<char>('0' + low);
        }
    }
    unsigned sign = item.back() & 0x0F;
    if (sign <= 9) return Outcome::Invalid;
    trimLeadingZeros(digits);
    value.negative = (sign == 0x0D || sign == 0x0B) && !digits.empty();
    value.digits = std::move(digits);
    return Outcome::Ok;
}

// Holds 2n-1 digits in n bytes. 15 in four bytes pads to "0000015" and is written as 00 00 01 5C.
// A negative value always ends in D, and zero, never negative, takes positiveSign.
Outcome writePacked(const DecimalInteger& value, unsigned char positiveSign,
                    std::span<unsigned char> item) {
    size_t capacity = item.size() * 2 - 1;
    if (value.digits.size() > capacity) return Outcome::Overflow;
    // Nibble k (0 = high half of the first byte) holds digit k of the padded number.
    std::string padded = std::string(capacity - value.digits.size(), '0') + value.digits;
    for (size_t i = 0; i < item.size(); ++i) {
        unsigned high = static_cast<unsigned>(padded[2 * i] - '0');
        unsigned low = i + 1 < item.size() ? static_cast<unsigned>(padded[2 * i + 1] - '0')
                                           : (value.negative ? kSignNegative : positiveSign);
        item[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return Outcome::Ok;
}

}  // namespace

// For binary this is the digit count of the largest magnitude: 5 for two bytes (32767), 10 for
// four and 19 otherwise. Packed loses one nibble to the sign.
size_t itemDigits(const ItemShape& shape) {
    switch (shape.form) {
        case ItemForm::Binary:
            return shape.length == 2 ? 5 : shape.length == 4 ? 10 : 19;
        case ItemForm::Zoned:
            return shape.length;
        case ItemForm::Packed:
        case ItemForm::PackedF:
            return shape.length * 2 - 1;
    }
    return 0;
}

// Packed and PackedF read alike, because readPacked accepts any sign nibble from A to F.
Outcome readItem(const ItemShape& shape, std::span<const unsigned char> item,
                 DecimalInteger& value) {
    switch (shape.form) {
        case ItemForm::Binary:
            return readBinary(item, value);
        case ItemForm::Zoned:
            return readZoned(item, value);
        case ItemForm::Packed:
        case ItemForm::PackedF:
            return readPacked(item, value);
    }
    return Outcome::Invalid;
}

Outcome writeItem(const ItemShape& shape, const DecimalInteger& value,
                  std::span<unsigned char> item) {
    switch (shape.form) {
        case ItemForm::Binary:
            return writeBinary(value, item);
        case ItemForm::Zoned:
            return writeZoned(value, item);
        case ItemForm::Packed:
            return writePacked(value, kSignPack, item);
        case ItemForm::PackedF:
            return writePacked(value, kSignPackF, item);
    }
    return Outcome::Invalid;
}

}  // namespace qelmath
