// The local walker: one parameter, one direction of a table, in place.
//
// Extent. The parameter's size is the 32-bit operand of the leading DESC_PARM_SIZE; no
// byte outside it is read or written. The bound at which the walk stops starts at 32767
// and is never past that size (a DESC_INLINE_BOUND, DESC_LENGTH_BOUND or DESC_LL_BOUND
// beyond it is cut to it). Items, prefixes and the two parts of CHA8_BIN4 all stop at the
// bound: text is converted up to it, a numeric part that does not fit whole fails with
// kNumericCutShort. Lengths left before the bound are never computed by a wrapping
// subtraction.
//
// Fields. A FieldRef (DESC_LL_BOUND, DESC_LENGTH_BOUND, DESC_OCCURS_COUNT) longer than 8
// bytes or lying outside the parameter is refused with kInvalidType (itemType = the
// field's type). A field of a type other than BIN of 2 or 4 bytes, NUM, NUMC, PACK or
// PACF reads as 0, and its write-back writes nothing. The values written back are 16-bit.
//
// Ending. Every code moves the description position forward, so the walk ends at
// DESC_END, at the bound, or on a failure. Inside a repeated group only item codes are
// valid: a header code, a group code or DESC_END there is kInvalidType, so a group never
// runs on into the rest of the description. Repetitions are counted (at most 65535 times
// 65535 items) and stop early once an occurrence has moved through no data, since every
// further one would repeat it exactly; a group of 0 items thus ends at once.
#include "local_walker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "little_endian.h"
#include "local_item_conversion.h"
#include "local_number_forms.h"

namespace qel::api {

namespace {

constexpr uint32_t kDefaultBound = 32767;
constexpr uint16_t kDefaultOccurrences = 32767;
constexpr uint32_t kMaxFieldLength = 8;
constexpr uint32_t kPrefixSkipLength = 6;
constexpr uint32_t kPrefixBinLength = 2;
constexpr uint32_t kCha8Length = 8;
constexpr uint32_t kCha8BinLength = 4;
constexpr char kLocalFormat = '1';

enum class PrefixMode { kNone, kSkip6, kTwoBin };

bool isNumeric(unsigned char type) {
    return type == BIN || type == NUM || type == NUMC || type == PACK || type == PACF;
}

// A field named by a FieldRef operand: 16-bit data offset, type, 16-bit length.
struct FieldRef {
    uint16_t offset;
    unsigned char type;
    uint16_t length;
};

FieldRef fieldRefAt(const unsigned char* operand) {
    return {readLittle16(operand), operand[2], readLittle16(operand + 3)};
}

class Walk {
  public:
    Walk(TableDescriptor& descriptor, ParmDescriptionByte* description, unsigned char* data)
        : descriptor_(descriptor),
          description_(description),
          data_(data),
          size_(readLittle32(description + 1)),
          bound_(std::min(kDefaultBound, size_)) {}

    WalkResult run();

  private:
    unsigned char nextCode() { return description_[pos_++]; }
    uint32_t left() const { return offset_ < bound_ ? bound_ - offset_ : 0; }
    unsigned char* dataAt(uint32_t offset) const { return data_ + std::min(offset, size_); }
    void setBound(uint32_t value) { bound_ = std::min(value, size_); }

    WalkResult convertItem(unsigned char code);
    WalkResult convertPrefixBinary();
    WalkResult convertCha8Bin4();
    WalkResult repeatGroup(uint16_t items, uint32_t occurrences);
    WalkResult cutShort(uint32_t bytesLeft);
    WalkResult convert(unsigned char type, uint32_t length, uint32_t declared);
    bool fieldIsValid(const FieldRef& field) const;
    WalkResult readField(uint32_t refPos, uint16_t& value);
    void writeField(uint32_t refPos, uint16_t value);
    WalkResult finish();

    TableDescriptor& descriptor_;
    ParmDescriptionByte* description_;
    unsigned char* data_;
    const uint32_t size_;
    uint32_t pos_ = 0;
    uint32_t offset_ = 0;
    uint32_t bound_;
    uint32_t total_ = 0;
    PrefixMode prefixMode_ = PrefixMode::kNone;
    uint16_t occursLimit_ = kDefaultOccurrences;
    const unsigned char* structName_ = nullptr;
    // Operand positions of the write-back codes; 0 while not seen (position 0 is the
    // leading DESC_PARM_SIZE code, never an operand).
    uint32_t totalOutPos_ = 0;
    uint32_t inlineBoundPos_ = 0;
    uint32_t lengthRefPos_ = 0;
    uint32_t llRefPos_ = 0;
};

WalkResult Walk::run() {
    descriptor_.noLayout = 0;
    unsigned char code = nextCode();
    while (bound_ > offset_) {
        WalkResult result = WalkResult::kOk;
        switch (code) {
            case CHA8_BIN4:
                result = convertCha8Bin4();
                break;
            case DESC_NO_LAYOUT:
                descriptor_.noLayout = 1;
                break;
            case DESC_PARM_SIZE:
                pos_ += 4;
                break;
            case DESC_SPARE:
                pos_ += 2;
                break;
            case DESC_PREFIX_SKIP6:
                prefixMode_ = PrefixMode::kSkip6;
                break;
            case DESC_PREFIX_TWO_BIN:
                prefixMode_ = PrefixMode::kTwoBin;
                break;
            // The conversion driver rejects DESC_TOTAL_OUT, the prefixes and the bounds; here
            // they are the walk's own, because CMCONV's callers rely on them.
            case DESC_TOTAL_OUT:
                totalOutPos_ = pos_;
                pos_ += 2;
                break;
            case DESC_LL_BOUND: {
                uint16_t value = 0;
                result = readField(pos_, value);
                if (result != WalkResult::kOk) break;
                llRefPos_ = pos_;
                setBound(uint32_t{value} + fieldRefAt(description_ + pos_).offset);
                pos_ += DESC_FIELD_REF_LENGTH;
                break;
            }
            case DESC_LENGTH_BOUND: {
                uint16_t value = 0;
                result = readField(pos_, value);
                if (result != WalkResult::kOk) break;
                lengthRefPos_ = pos_;
                setBound(value);
                pos_ += DESC_FIELD_REF_LENGTH;
                break;
            }
            case DESC_INLINE_BOUND:
                inlineBoundPos_ = pos_;
                setBound(readLittle16(description_ + pos_));
                pos_ += 2;
                break;
            case DESC_OCCURS_COUNT:
                result = readField(pos_, occursLimit_);
                pos_ += DESC_FIELD_REF_LENGTH;
                break;
            case DESC_GROUP_DEPENDING: {
                const uint16_t items = readLittle16(description_ + pos_);
                const uint16_t occurrences =
                    std::min(readLittle16(description_ + pos_ + 2), occursLimit_);
                pos_ += 4;
                // The conversion driver skips an absent group's items and goes on; here no
                // occurrence ends the parameter, because its data after the group is absent.
                if (occurrences == 0) return finish();
                // The conversion driver repeats a single occurrence as a group; here its items
                // stand alone in the main walk, as generated descriptions expect.
                if (occurrences > 1) result = repeatGroup(items, occurrences);
                break;
            }
            case DESC_GROUP_FIXED: {
                const uint16_t items = readLittle16(description_ + pos_);
                const uint16_t occurrences = readLittle16(description_ + pos_ + 2);
                pos_ += 4;
                if (occurrences > 0) result = repeatGroup(items, occurrences);
                break;
            }
            case DESC_STRUCT_NAME:
                structName_ = description_ + pos_;
                pos_ += DESC_STRUCT_NAME_LENGTH - 1;
                break;
            case DESC_END:
                return finish();
            default:
                result = convertItem(code);
        }
        if (result != WalkResult::kOk) return result;
        code = nextCode();
    }
    return finish();
}

WalkResult Walk::convertItem(unsigned char code) {
    if (prefixMode_ == PrefixMode::kSkip6) {
        offset_ += kPrefixSkipLength;  // neither converted nor counted
        if (WalkResult r = convertPrefixBinary(); r != WalkResult::kOk) return r;
    } else if (prefixMode_ == PrefixMode::kTwoBin) {
        for (int i = 0; i < 2; ++i)
            if (WalkResult r = convertPrefixBinary(); r != WalkResult::kOk) return r;
    }
    descriptor_.itemType = code;
    if (code > PACF) return WalkResult::kInvalidType;
    const uint16_t declared = readLittle16(description_ + pos_);
    const uint32_t length = std::min<uint32_t>(left(), declared);
    if (length < declared && isNumeric(code)) return cutShort(length);
    pos_ += 2;
    if (WalkResult r = convert(code, length, declared); r != WalkResult::kOk) return r;
    total_ += descriptor_.workLength;
    return WalkResult::kOk;
}

// Converts `length` bytes at the data offset and moves the offset past them.
WalkResult Walk::convert(unsigned char type, uint32_t length, uint32_t declared) {
    setCurrentItem(descriptor_, type, dataAt(offset_), length, declared);
    offset_ += length;
    return convertByType(descriptor_);
}

WalkResult Walk::convertPrefixBinary() {
    if (left() < kPrefixBinLength) return cutShort(left());
    if (WalkResult r = convert(BIN, kPrefixBinLength, kPrefixBinLength); r != WalkResult::kOk)
        return r;
    total_ += kPrefixBinLength;
    return WalkResult::kOk;
}

// The conversion driver takes the length operand as the item's length; here the item is
// 12 bytes whatever the operand holds, because generated descriptions always carry 12.
WalkResult Walk::convertCha8Bin4() {
    const uint32_t textLength = std::min(kCha8Length, left());
    if (WalkResult r = convert(CHA, textLength, kCha8Length); r != WalkResult::kOk) return r;
    offset_ += kCha8Length - textLength;
    if (left() < kCha8BinLength) return cutShort(left());
    if (WalkResult r = convert(BIN, kCha8BinLength, kCha8BinLength); r != WalkResult::kOk) return r;
    pos_ += 2;  // these 12 bytes are not counted in the total
    return WalkResult::kOk;
}

WalkResult Walk::repeatGroup(uint16_t items, uint32_t occurrences) {
    const uint32_t firstItem = pos_;
    for (uint32_t occurrence = 0; occurrence < occurrences; ++occurrence) {
        pos_ = firstItem;
        const uint32_t offsetBefore = offset_;
        for (uint32_t item = 0; item < items; ++item)
            if (WalkResult r = convertItem(nextCode()); r != WalkResult::kOk) return r;
        // Nothing moved: every further occurrence would convert the same empty items.
        if (offset_ == offsetBefore) break;
    }
    return WalkResult::kOk;
}

WalkResult Walk::cutShort(uint32_t bytesLeft) {
    if (ConvErrorDetail* detail = descriptor_.errorDetail) {
        detail->number = static_cast<int32_t>(total_ + bytesLeft);
        std::memset(detail->structName, 0, sizeof detail->structName);
        if (structName_ != nullptr)
            std::memcpy(detail->structName, structName_, sizeof detail->structName);
    }
    return WalkResult::kNumericCutShort;
}

bool Walk::fieldIsValid(const FieldRef& field) const {
    return field.length <= kMaxFieldLength && field.offset <= size_ &&
           field.length <= size_ - field.offset;
}

// Reads the field in the local format: a copy is converted first unless the source side
// is the local one.
WalkResult Walk::readField(uint32_t refPos, uint16_t& value) {
    const FieldRef field = fieldRefAt(description_ + refPos);
    if (!fieldIsValid(field)) {
        descriptor_.itemType = field.type;
        return WalkResult::kInvalidType;
    }
    value = 0;
    const bool binary = field.type == BIN && (field.length == 2 || field.length == 4);
    const bool decimal = field.type > BIN && isNumeric(field.type) && field.length > 0;
    if (!binary && !decimal) return WalkResult::kOk;  // no defined value: reads as 0

    std::array<unsigned char, kMaxFieldLength> copy{};
    std::memcpy(copy.data(), data_ + field.offset, field.length);
    if (descriptor_.sourceType != kLocalFormat) {
        setCurrentItem(descriptor_, field.type, copy.data(), field.length, field.length);
        convertByType(descriptor_);  // numeric types cannot fail
    }
    const std::span<const unsigned char> bytes(copy.data(), field.length);
    if (binary) {
        value = readLittle16(copy.data());
    } else if (field.type == NUM || field.type == NUMC) {
        std::array<unsigned char, packedLengthOfZoned(kMaxFieldLength)> packed{};
        const auto packedBytes = std::span(packed).first(packedLengthOfZoned(field.length));
        zonedToPacked(bytes, packedBytes);
        value = static_cast<uint16_t>(packedToInteger(packedBytes));
    } else {
        value = static_cast<uint16_t>(packedToInteger(bytes));
    }
    return WalkResult::kOk;
}

void Walk::writeField(uint32_t refPos, uint16_t value) {
    const FieldRef field = fieldRefAt(description_ + refPos);
    if (!fieldIsValid(field)) return;
    const std::span<unsigned char> bytes(data_ + field.offset, field.length);
    switch (field.type) {
        case BIN:
            if (field.length == 2)
                writeLittle16(bytes.data(), value);
            else if (field.length == 4)
                writeLittle32(bytes.data(), value);
            else
                return;  // no defined form: nothing written
            break;
        case NUM:
        case NUMC: {
            if (bytes.empty()) return;
            std::array<unsigned char, kMaxFieldLength> packed{};
            integerToPacked(value, packed);
            packedToZoned(packed, bytes);
            break;
        }
        case PACK:
        case PACF:
            if (bytes.empty()) return;
            integerToPacked(value, bytes);
            break;
        default:
            return;  // no defined form: nothing written
    }
    if (descriptor_.targetType != kLocalFormat) {
        setCurrentItem(descriptor_, field.type, bytes.data(), field.length, field.length);
        convertByType(descriptor_);
    }
}

// The write-backs of a complete walk, in their fixed order.
WalkResult Walk::finish() {
    const auto total = static_cast<uint16_t>(total_);
    if (totalOutPos_ != 0) writeLittle16(description_ + totalOutPos_, total);
    if (inlineBoundPos_ != 0) writeLittle16(description_ + inlineBoundPos_, total);
    if (lengthRefPos_ != 0) writeField(lengthRefPos_, total);
    if (llRefPos_ != 0) {
        const uint16_t fieldOffset = fieldRefAt(description_ + llRefPos_).offset;
        writeField(llRefPos_, static_cast<uint16_t>(total_ - fieldOffset));
    }
    return WalkResult::kOk;
}

}  // namespace

WalkResult walkParameter(TableDescriptor& descriptor, ParmDescriptionByte* description,
                         unsigned char* data) {
    // Without the leading size the parameter's extent is unknown: nothing is touched.
    if (description[0] != DESC_PARM_SIZE) {
        descriptor.itemType = description[0];
        return WalkResult::kInvalidType;
    }
    return Walk(descriptor, description, data).run();
}

}  // namespace qel::api
