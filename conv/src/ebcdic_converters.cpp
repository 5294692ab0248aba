// EBCDIC hosts: zoned digits carry the F/C/D zones, and mixed text brackets every
// double-byte run with shift-out (0x0E) and shift-in (0x0F).
#include <cstring>

#include "item_converter.h"

namespace qel::conv {

namespace {
constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;
constexpr unsigned char kEbcdicBlank = 0x40;
constexpr unsigned char kAsciiBlank = 0x20;
}  // namespace

EbcdicClientToServerConverter::EbcdicClientToServerConverter(const TableDescriptor* descriptor,
                                                             const ByteOrder* byteOrder,
                                                             ConvState* state, ConvTrace* trace)
    : ItemConverter(descriptor, byteOrder, state, trace, kAsciiSignCodes, kEbcdicSignCodes,
                    kServerEbcdic, true),
      ClientToServerConverter(descriptor, byteOrder, state, trace, kEbcdicSignCodes,
                              kServerEbcdic) {}

EbcdicServerToClientConverter::EbcdicServerToClientConverter(const TableDescriptor* descriptor,
                                                             const ByteOrder* byteOrder,
                                                             ConvState* state, ConvTrace* trace)
    : ItemConverter(descriptor, byteOrder, state, trace, kEbcdicSignCodes, kAsciiSignCodes,
                    kServerEbcdic, false),
      ServerToClientConverter(descriptor, byteOrder, state, trace, kEbcdicSignCodes,
                              kServerEbcdic) {}

void EbcdicClientToServerConverter::convertZoned(int isSigned, std::uint32_t length) {
    if (length == 0) return;
    const unsigned char last = from_[length - 1];
    translateSingle(length - 1);
    const unsigned char zone = (last & 0xF0) == 0x30 ? targetCodes_.zone[isSigned] : 0xD0;
    to_[length - 1] = static_cast<unsigned char>((last & 0x0F) | zone);
}

void EbcdicServerToClientConverter::convertZoned(int, std::uint32_t length) {
    if (length == 0) return;
    const unsigned char last = from_[length - 1];
    translateSingle(length - 1);
    const unsigned char zone = last & 0xF0;
    to_[length - 1] =
        static_cast<unsigned char>((last & 0x0F) | (zone == 0xF0 || zone == 0xC0 ? 0x30 : 0x70));
}

// Client text has no shift codes; the host text brackets each double-byte run. Runs
// that do not fit are dropped; the rest of the server item is filled with blanks.
void EbcdicClientToServerConverter::translateMixed(std::uint32_t length) {
    const ConvDoubleRow* const* rows = descriptor_->doubleRows;
    const unsigned char* const itemFrom = from_;
    unsigned char* const itemTo = to_;
    const unsigned char* src = from_;
    const unsigned char* const srcEnd = from_ + length;
    unsigned char* dst = to_;
    unsigned char* const dstEnd = to_ + length;
    while (src < srcEnd) {
        const unsigned char* run = src;
        while (run < srcEnd && !(rows && rows[*run])) ++run;
        if (run > src) {
            auto count = static_cast<std::uint32_t>(run - src);
            const auto room = static_cast<std::uint32_t>(dstEnd - dst);
            if (count > room) count = room;
            from_ = src;
            to_ = dst;
            translateSingle(count);
            dst += count;
            src = run;
        }
        if (src >= srcEnd) break;
        // A double-byte run needs room for the shift codes and one character.
        if (dstEnd - dst < 4 || srcEnd - src < 2) break;
        *dst++ = kShiftOut;
        run = src;
        while (srcEnd - run >= 2 && rows[*run]) run += 2;
        auto count = static_cast<std::uint32_t>(run - src);
        const auto room = static_cast<std::uint32_t>(dstEnd - dst - 1);
        bool cut = false;
        if (count > room) {
            count = room & ~1u;
            cut = true;
        }
        from_ = src;
        to_ = dst;
        translateDouble(count);
        dst += count;
        src += count;
        *dst++ = kShiftIn;
        if (cut) break;
    }
    if (dst < dstEnd) std::memset(dst, kEbcdicBlank, static_cast<std::size_t>(dstEnd - dst));
    from_ = itemFrom;
    to_ = itemTo;
}

// The shift codes are dropped; the rest of the client item is filled with blanks.
void EbcdicServerToClientConverter::translateMixed(std::uint32_t length) {
    const unsigned char* const itemFrom = from_;
    unsigned char* const itemTo = to_;
    const unsigned char* src = from_;
    const unsigned char* const srcEnd = from_ + length;
    unsigned char* dst = to_;
    unsigned char* const dstEnd = to_ + length;
    while (src < srcEnd) {
        if (*src == kShiftOut) {
            ++src;
            const unsigned char* run = src;
            while (srcEnd - run >= 2 && *run != kShiftIn) run += 2;
            from_ = src;
            to_ = dst;
            translateDouble(static_cast<std::uint32_t>(run - src));
            dst += run - src;
            src = run;
            if (src < srcEnd && *src == kShiftIn) ++src;
        } else {
            const unsigned char* run = src;
            while (run < srcEnd && *run != kShiftOut) ++run;
            from_ = src;
            to_ = dst;
            translateSingle(static_cast<std::uint32_t>(run - src));
            dst += run - src;
            src = run;
        }
    }
    if (dst < dstEnd) std::memset(dst, kAsciiBlank, static_cast<std::size_t>(dstEnd - dst));
    from_ = itemFrom;
    to_ = itemTo;
}

}  // namespace qel::conv
