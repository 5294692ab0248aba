// The bidirectional layout transform of one character item through the descriptor's
// layout object. Only the bytes the module produced are copied back; the rest of the item
// gets the blank of the transform's output code page, so nothing left in the work area by
// an earlier item can reach this one.
#include "layout_transform.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "qel40api/layout_module.h"

namespace qel::api {

namespace {

constexpr std::size_t kFixedAreaLength = 256;
constexpr int16_t kHebrew = 2;
constexpr std::size_t kShapingResetLength = 2;

int normalized(int result) {
    return result == QEL_LAYOUT_TRANSFORM_DONE ? 0 : result;
}

// A transform before the table conversion writes the source side's code page, one after
// it the target side's.
unsigned char outputBlank(const TableDescriptor& descriptor) {
    if (descriptor.transformBefore) return descriptor.sourceType == '0' ? 0x40 : 0x20;
    return descriptor.pad;
}

}  // namespace

bool transformLayout(TableDescriptor& descriptor, unsigned char* item, uint32_t length) {
    if (length == 0) return true;
    if (descriptor.transformEntry == nullptr) {
        recordStepFailure(descriptor, QEL_LAYOUT_TRANSFORM_ENTRY, 0);
        return false;
    }
    std::array<unsigned char, kFixedAreaLength> fixed;
    std::unique_ptr<unsigned char[]> allocated;
    unsigned char* area = fixed.data();
    if (length > fixed.size()) {
        allocated.reset(new (std::nothrow) unsigned char[std::size_t{length} + 1]);
        if (!allocated) {
            recordStepFailure(descriptor, "malloc", 0);
            return false;
        }
        area = allocated.get();
    }

    std::size_t produced = length;
    int result =
        normalized(descriptor.transformEntry(descriptor.layoutObject, item, length, area, &produced,
                                             nullptr, nullptr, nullptr, nullptr));
    if (result == 0 && descriptor.layoutKind == kHebrew) {
        // A null input resets the object's shaping state for the next item.
        std::array<unsigned char, kShapingResetLength> resetArea{};
        std::size_t resetLength = kShapingResetLength;
        result = normalized(descriptor.transformEntry(
            descriptor.layoutObject, nullptr, kShapingResetLength, resetArea.data(), &resetLength,
            nullptr, nullptr, nullptr, nullptr));
    }
    if (result != 0) {
        recordStepFailure(descriptor, QEL_LAYOUT_TRANSFORM_ENTRY, result);
        return false;
    }
    const std::size_t copied = std::min<std::size_t>(produced, length);
    std::memcpy(item, area, copied);
    std::fill(item + copied, item + length, outputBlank(descriptor));
    return true;
}

}  // namespace qel::api
