/*
 * Stores a failed step's name, truncated and NUL-terminated, with its result; descriptors without
 * a detail record nothing.
 */
#include "conv_error_detail.h"

#include <cstring>

namespace qel::api {

void recordStepFailure(TableDescriptor& descriptor, const char* function, int32_t result) {
    ConvErrorDetail* detail = descriptor.errorDetail;
    if (detail == nullptr) return;
    std::memset(detail->functionName, 0, sizeof detail->functionName);
    std::strncpy(detail->functionName, function, sizeof detail->functionName - 1);
    detail->functionResult = result;
}

}  // namespace qel::api
