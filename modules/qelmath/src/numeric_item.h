// Numeric items in the client's formats: little-endian two's complement binary of 2, 4
// or 8 bytes; ASCII zoned decimal (zone 3, the last byte's zone 7 when negative);
// packed decimal (sign nibble C or F positive, D negative).
#pragma once

#include <cstddef>
#include <span>

#include "decimal_value.h"

namespace qelmath {

enum class ItemForm { Binary, Zoned, Packed, PackedF };

struct ItemShape {
    ItemForm form;
    size_t length;
};

// The most digits an item of this shape holds (binary: the digits of its range).
size_t itemDigits(const ItemShape& shape);

// Reads the item's integer; Invalid for a digit or sign that is not one.
Outcome readItem(const ItemShape& shape, std::span<const unsigned char> item,
                 DecimalInteger& value);

// Writes the integer into exactly shape.length bytes; Overflow when it does not fit
// (nothing is written then).
Outcome writeItem(const ItemShape& shape, const DecimalInteger& value,
                  std::span<unsigned char> item);

}  // namespace qelmath
