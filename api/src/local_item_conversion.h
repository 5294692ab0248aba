// Conversion of one data item by its type for the local walker: binary byte order,
// single-byte text (with the bidirectional layout steps), double-byte text, mixed text
// with shift codes in both directions, and zoned decimal signs.
#pragma once

#include <cstdint>

#include "conv_error_detail.h"

namespace qel::api {

// Makes `data` (of `length` bytes, declared `declaredLength`) the descriptor's current item.
void setCurrentItem(TableDescriptor& descriptor, unsigned char type, unsigned char* data,
                    uint32_t length, uint32_t declaredLength);

// Converts the descriptor's current item in place. Afterwards workLength is the item's
// converted length (shorter than before only for MIX toward the local format). Types
// above 9 give kInvalidType; a failing layout step or work area gives kLayoutFailed.
WalkResult convertByType(TableDescriptor& descriptor);

}  // namespace qel::api
