// The bidirectional layout transform of one character item, through the entry and
// object a loaded table keeps in its descriptor (bidi_layout.h binds them).
#pragma once

#include <cstdint>

#include "conv_error_detail.h"

namespace qel::api {

// Transforms `length` bytes at `item` in place; the item keeps its length. False on
// failure, with descriptor.errorDetail naming the step ("m_transform_layout" or
// "malloc") and its result.
bool transformLayout(TableDescriptor& descriptor, unsigned char* item, uint32_t length);

}  // namespace qel::api
