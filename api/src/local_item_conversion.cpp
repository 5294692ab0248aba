// Item conversions of the local walker. Each works on the descriptor's current item in
// place and never touches a byte past the item's length.
#include "local_item_conversion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "layout_transform.h"
#include "qel40api.h"

namespace qel::api {

namespace {

constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;
constexpr char kEbcdic = '0';
constexpr std::size_t kFixedScratchLength = 256;

// Between Intel and Unix both flags are set: an 8-byte item is reversed whole, which
// keeps its 64-bit value (exchanging the halves after the reversal would not).
void convertBinary(const TableDescriptor& descriptor, std::span<unsigned char> item) {
    const bool eightBytes = item.size() == 8;
    if (descriptor.swapBinary && item.size() >= 2) {
        std::reverse(item.begin(), item.end());
    } else if (descriptor.swapHalves && eightBytes) {
        std::swap_ranges(item.begin(), item.begin() + 4, item.begin() + 4);
    }
}

void translateSingle(const TableDescriptor& descriptor, std::span<unsigned char> bytes) {
    const unsigned char* table = descriptor.singleTable;
    if (table == nullptr) return;
    unsigned char* data = bytes.data();
    const std::size_t length = bytes.size();
    std::size_t i = 0;
    // Eight lookups per store: a byte store could alias the table, which would make the
    // compiler reload the table's address after every byte.
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        uint64_t out = 0;
        for (int k = 0; k < 8; ++k) out |= uint64_t{table[(word >> (8 * k)) & 0xFF]} << (8 * k);
        std::memcpy(data + i, &out, 8);
    }
    for (; i < length; ++i) data[i] = table[data[i]];
}

bool layoutApplies(const TableDescriptor& descriptor) {
    return descriptor.layoutKind != 0 && !descriptor.noLayout;
}

WalkResult convertCharacter(TableDescriptor& descriptor, std::span<unsigned char> item) {
    const auto length = static_cast<uint32_t>(item.size());
    if (layoutApplies(descriptor) && descriptor.transformBefore &&
        !transformLayout(descriptor, item.data(), length))
        return WalkResult::kLayoutFailed;
    if (descriptor.hasSingle) translateSingle(descriptor, item);
    if (layoutApplies(descriptor) && descriptor.transformAfter &&
        !transformLayout(descriptor, item.data(), length))
        return WalkResult::kLayoutFailed;
    return WalkResult::kOk;
}

const ConvDoubleRow* rowOf(const TableDescriptor& descriptor, unsigned char lead) {
    return descriptor.doubleRows == nullptr ? nullptr : descriptor.doubleRows[lead];
}

// Converts `length` bytes of pairs from `in` to `out` (which may be the same place); a
// pair whose lead byte has no row becomes the substitute. An odd last byte is copied.
void translateDouble(const TableDescriptor& descriptor, const unsigned char* in, unsigned char* out,
                     std::size_t length) {
    std::size_t i = 0;
    for (; i + 1 < length; i += 2) {
        const ConvDoubleRow* row = rowOf(descriptor, in[i]);
        const unsigned char* pair = row ? row->entry[in[i + 1]] : descriptor.doubleSubstitute;
        const unsigned char first = pair[0];
        const unsigned char second = pair[1];
        out[i] = first;
        out[i + 1] = second;
    }
    if (i < length) out[i] = in[i];
}

void convertDouble(const TableDescriptor& descriptor, std::span<unsigned char> item) {
    if (!descriptor.hasDouble || descriptor.doubleRows == nullptr) return;
    translateDouble(descriptor, item.data(), item.data(), item.size());
}

// EBCDIC mixed text to the local format, in place: the shift codes are dropped, so the
// output is never longer than the input. Returns the output length.
std::size_t mixedFromEbcdic(const TableDescriptor& descriptor, std::span<unsigned char> item) {
    const std::size_t n = item.size();
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < n) {
        if (item[in] == kShiftOut) {
            ++in;
            const std::size_t start = in;
            while (n - in >= 2 && item[in] != kShiftIn) in += 2;
            translateDouble(descriptor, item.data() + start, item.data() + out, in - start);
            out += in - start;
            if (in < n && item[in] == kShiftIn) ++in;
        } else {
            const std::size_t start = in;
            while (in < n && item[in] != kShiftOut) ++in;
            std::memmove(item.data() + out, item.data() + start, in - start);
            translateSingle(descriptor, item.subspan(out, in - start));
            out += in - start;
        }
    }
    return out;
}

// Local mixed text to EBCDIC into `output` (the item's room): double-byte runs gain a
// shift-out and a shift-in. Returns the output length.
std::size_t mixedToEbcdic(const TableDescriptor& descriptor, std::span<const unsigned char> input,
                          std::span<unsigned char> output) {
    const std::size_t n = input.size();
    const std::size_t room = output.size();
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < n && out < room) {
        if (rowOf(descriptor, input[in]) != nullptr) {
            // A run needs a shift-out, one pair and a shift-in.
            if (room - out < 4 || in == n - 1) break;
            output[out++] = kShiftOut;
            std::size_t end = in;
            while (n - end >= 2 && rowOf(descriptor, input[end]) != nullptr) end += 2;
            std::size_t runLength = end - in;
            const std::size_t fits = (room - out - 1) & ~std::size_t{1};
            const bool cut = runLength > fits;
            if (cut) runLength = fits;
            translateDouble(descriptor, input.data() + in, output.data() + out, runLength);
            in += runLength;
            out += runLength;
            output[out++] = kShiftIn;
            if (cut) break;
        } else {
            std::size_t end = in;
            while (end < n && rowOf(descriptor, input[end]) == nullptr) ++end;
            const std::size_t runLength = std::min(end - in, room - out);
            std::memcpy(output.data() + out, input.data() + in, runLength);
            translateSingle(descriptor, output.subspan(out, runLength));
            in += runLength;
            out += runLength;
        }
    }
    return out;
}

WalkResult convertMixed(TableDescriptor& descriptor, std::span<unsigned char> item) {
    const bool fromEbcdic = descriptor.sourceType == kEbcdic;
    const bool toEbcdic = descriptor.targetType == kEbcdic;
    if (!descriptor.hasDouble || fromEbcdic == toEbcdic) return WalkResult::kOk;
    std::size_t produced = 0;
    if (fromEbcdic) {
        produced = mixedFromEbcdic(descriptor, item);
    } else {
        // The scratch holds the declared length; the output stays within the item's own
        // length, which the walk has already cut to its bound.
        const std::size_t scratchLength = std::max<std::size_t>(descriptor.itemLength, item.size());
        std::array<unsigned char, kFixedScratchLength> fixed;
        std::unique_ptr<unsigned char[]> allocated;
        unsigned char* scratch = fixed.data();
        if (scratchLength > fixed.size()) {
            allocated.reset(new (std::nothrow) unsigned char[scratchLength]);
            if (!allocated) {
                recordStepFailure(descriptor, "malloc", 0);
                return WalkResult::kLayoutFailed;
            }
            scratch = allocated.get();
        }
        produced = mixedToEbcdic(descriptor, item, std::span(scratch, item.size()));
        std::memcpy(item.data(), scratch, produced);
    }
    // The pad fills the rest of the item, not the part of the declared length that lies
    // past the walk's bound. The conversion driver counts a mixed item at its full length;
    // here its converted length counts, because DESC_TOTAL_OUT reports the bytes produced.
    std::fill(item.begin() + static_cast<std::ptrdiff_t>(produced), item.end(), descriptor.pad);
    descriptor.workLength = static_cast<uint32_t>(produced);
    return WalkResult::kOk;
}

void convertZoned(const TableDescriptor& descriptor, std::span<unsigned char> item,
                  bool signZoneC) {
    const bool fromEbcdic = descriptor.sourceType == kEbcdic;
    const bool toEbcdic = descriptor.targetType == kEbcdic;
    if (fromEbcdic == toEbcdic || item.empty()) return;
    const std::span<unsigned char> leading = item.first(item.size() - 1);
    unsigned char& last = item.back();
    if (fromEbcdic) {
        for (unsigned char& b : leading) b = static_cast<unsigned char>(0x30 | (b & 0x0F));
        const unsigned char zone = last & 0xF0;
        const bool positive = zone == 0xF0 || zone == 0xC0;
        last = static_cast<unsigned char>((positive ? 0x30 : 0x70) | (last & 0x0F));
    } else {
        for (unsigned char& b : leading) b |= 0xF0;
        const bool positive = (last & 0xF0) == 0x30;
        const unsigned char zone = positive ? (signZoneC ? 0xC0 : 0xF0) : 0xD0;
        last = static_cast<unsigned char>(zone | (last & 0x0F));
    }
}

}  // namespace

void setCurrentItem(TableDescriptor& descriptor, unsigned char type, unsigned char* data,
                    uint32_t length, uint32_t declaredLength) {
    descriptor.itemType = type;
    descriptor.itemData = data;
    descriptor.workLength = length;
    descriptor.itemLength = declaredLength;
}

WalkResult convertByType(TableDescriptor& descriptor) {
    const std::span<unsigned char> item(descriptor.itemData, descriptor.workLength);
    switch (descriptor.itemType) {
        case 0:
        case HEX:
        case PACK:
        case PACF:
            return WalkResult::kOk;
        case BIN:
            convertBinary(descriptor, item);
            return WalkResult::kOk;
        case CHA:
            return convertCharacter(descriptor, item);
        case DBCS:
            convertDouble(descriptor, item);
            return WalkResult::kOk;
        case MIX:
            return convertMixed(descriptor, item);
        case NUM:
            convertZoned(descriptor, item, false);
            return WalkResult::kOk;
        case NUMC:
            convertZoned(descriptor, item, true);
            return WalkResult::kOk;
        default:
            return WalkResult::kInvalidType;
    }
}

}  // namespace qel::api
