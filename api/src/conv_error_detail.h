// Details of the last local conversion failure. The walker and the layout steps fill
// it; CMCONV reads it when it turns the walk's result into a reason code and inserts.
#pragma once

#include <cstdint>

#include "tables/conv_table.h"

// Declared without a namespace: TableDescriptor::errorDetail points to it.
struct ConvErrorDetail {
    int32_t number;         // bytes converted before a numeric item was cut short
    char structName[18];    // DESC_STRUCT_NAME operand, NUL-padded; empty when none
    char functionName[40];  // failing layout step, or "malloc"
    int32_t functionResult; // that step's result
};

namespace qel::api {

// Records a failed layout step (or "malloc") and its result in the descriptor's detail.
void recordStepFailure(TableDescriptor& descriptor, const char* function, int32_t result);

// The walk's result: a reason code, or 0.
enum class WalkResult : uint16_t {
    kOk = 0,
    kInvalidType = 7040,    // the code is in the descriptor's itemType
    kNumericCutShort = 7120,
    kLayoutFailed = 7135,   // the detail names the step
};

}  // namespace qel::api
