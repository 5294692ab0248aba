// XRAFLSET: floating point <-> numeric item, in the client's formats.
#include <cstring>
#include <optional>
#include <span>

#include "decimal_value.h"
#include "numeric_item.h"
#include "platform/export.h"
#include "qelmath/qelmath.h"

namespace qelmath {

namespace {

// Item lengths come from parameter descriptions, which hold 16-bit lengths.
constexpr int32_t kMaxItemLength = 0xFFFF;

// Rejects lengths that are not positive or that exceed 16 bits, binary lengths other than 2, 4 and
// 8, and any unlisted type. NUM and NUMC both map to zoned. A rejected shape makes the caller
// return INVALID before any byte is written.
std::optional<ItemShape> numericShape(const NumericDescriptor& d) {
    if (d.length <= 0 || d.length > kMaxItemLength) return std::nullopt;
    size_t length = static_cast<size_t>(d.length);
    switch (d.type) {
        case QEL_NUMERIC_BIN:
            if (length != 2 && length != 4 && length != 8) return std::nullopt;
            return ItemShape{ItemForm::Binary, length};
        case QEL_NUMERIC_NUM:
        case QEL_NUMERIC_NUMC:
            return ItemShape{ItemForm::Zoned, length};
        case QEL_NUMERIC_PACK:
            return ItemShape{ItemForm::Packed, length};
        case QEL_NUMERIC_PACF:
            return ItemShape{ItemForm::PackedF, length};
        default:
            return std::nullopt;
    }
}

// A float descriptor of any other length, such as 6, is accepted on neither side.
bool isFloat(const NumericDescriptor& d) {
    return d.type == QEL_NUMERIC_FLOAT && (d.length == 4 || d.length == 8);
}

// Invalid and any value outside the enum give INVALID.
int32_t resultCode(Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok:
            return QEL_MATH_OK;
        case Outcome::Overflow:
            return QEL_MATH_OVERFLOW;
        case Outcome::Invalid:
            break;
    }
    return QEL_MATH_INVALID;
}

// The source is read with memcpy, so it needs no alignment, and a float is widened to double.
// `single` tells scaleToInteger to use the float's shortest form, so float 0.1 with nine places
// gives 100000000. The item's digit capacity is the limit, and the target is written only by a
// successful writeItem.
int32_t floatToItem(const void* source, const NumericDescriptor& from, void* target,
                    const NumericDescriptor& to) {
    auto shape = numericShape(to);
    if (!shape) return QEL_MATH_INVALID;
    bool single = from.length == 4;
    double value;
    if (single) {
        float f;
        std::memcpy(&f, source, sizeof f);
        value = f;
    } else {
        std::memcpy(&value, source, sizeof value);
    }
    DecimalInteger integer;
    Outcome outcome = scaleToInteger(value, single, to.decimalPlaces, itemDigits(*shape), integer);
    if (outcome != Outcome::Ok) return resultCode(outcome);
    return resultCode(
        writeItem(*shape, integer, {static_cast<unsigned char*>(target), shape->length}));
}

// The item's decimal places scale the integer, and integerToFloat gives the nearest float or
// double. The target is written only after both the read and the conversion succeed, so a failure
// leaves it untouched.
int32_t itemToFloat(const void* source, const NumericDescriptor& from, void* target,
                    const NumericDescriptor& to) {
    auto shape = numericShape(from);
    if (!shape) return QEL_MATH_INVALID;
    DecimalInteger integer;
    Outcome outcome =
        readItem(*shape, {static_cast<const unsigned char*>(source), shape->length}, integer);
    if (outcome != Outcome::Ok) return resultCode(outcome);
    bool single = to.length == 4;
    double value;
    outcome = integerToFloat(integer, from.decimalPlaces, single, value);
    if (outcome != Outcome::Ok) return resultCode(outcome);
    if (single) {
        float f = static_cast<float>(value);  // exact: value was read as a float
        std::memcpy(target, &f, sizeof f);
    } else {
        std::memcpy(target, &value, sizeof value);
    }
    return QEL_MATH_OK;
}

}  // namespace

}  // namespace qelmath

// Descriptors are copied before use. Exactly one side must be an accepted float and the other a
// non-float type; two floats, two items or an odd float length give INVALID. Exceptions, such as
// std::bad_alloc while digit strings are built, become INVALID so that none crosses the C
// boundary.
extern "C" QEL_EXPORT int32_t XRAFLSET(const void* source,
                                       const NumericDescriptor* sourceDescriptor, void* target,
                                       const NumericDescriptor* targetDescriptor) {
    using namespace qelmath;
    if (source == nullptr || sourceDescriptor == nullptr || target == nullptr ||
        targetDescriptor == nullptr)
        return QEL_MATH_INVALID;
    const NumericDescriptor from = *sourceDescriptor;
    const NumericDescriptor to = *targetDescriptor;
    try {
        if (isFloat(from) && to.type != QEL_NUMERIC_FLOAT)
            return floatToItem(source, from, target, to);
        if (isFloat(to) && from.type != QEL_NUMERIC_FLOAT)
            return itemToFloat(source, from, target, to);
        return QEL_MATH_INVALID;
    } catch (...) {
        return QEL_MATH_INVALID;
    }
}
