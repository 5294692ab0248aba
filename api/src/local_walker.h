// The local walker: converts one parameter in place with one direction of a table, for
// CMCONV when no conversion driver is bound. It reads the parameter description code by
// code and converts each item (local_item_conversion.h); bounds, groups, prefixes and the
// write-backs of the totals follow the description.
#pragma once

#include "conv_error_detail.h"
#include "qel40api.h"

namespace qel::api {

// `description` starts with DESC_PARM_SIZE; its size is the extent of `data`, and no byte
// outside it is read or written. The description receives the write-backs of
// DESC_TOTAL_OUT and DESC_INLINE_BOUND. Failures fill descriptor.errorDetail (and, for
// kInvalidType, descriptor.itemType).
WalkResult walkParameter(TableDescriptor& descriptor, ParmDescriptionByte* description,
                         unsigned char* data);

}  // namespace qel::api
