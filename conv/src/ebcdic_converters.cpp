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
                                                             ConversionReport* report,
                                                             ConvBuffer* scratch)
    : ItemConverter(descriptor, byteOrder, report, scratch, kAsciiSignCodes, kEbcdicSignCodes,
                    kServerEbcdic, true),
      ClientToServerConverter(descriptor, byteOrder, report, scratch, kEbcdicSignCodes,
                              kServerEbcdic) {}

EbcdicServerToClientConverter::EbcdicServerToClientConverter(const TableDescriptor* descriptor,
                                                             const ByteOrder* byteOrder,
                                                             ConversionReport* report,
                                                             ConvBuffer* scratch)
    : ItemConverter(descriptor, byteOrder, report, scratch, kEbcdicSignCodes, kAsciiSignCodes,
                    kServerEbcdic, false),
      ServerToClientConverter(descriptor, byteOrder, report, scratch, kEbcdicSignCodes,
                              kServerEbcdic) {}

// The first length-1 bytes go through the single-byte table; only the last byte carries the sign.
// A last byte in the 0x3_ zone keeps its digit nibble and takes targetCodes_.zone[isSigned]; any
// other zone gives 0xD0, so 0x75 becomes 0xD5.
void EbcdicClientToServerConverter::convertZoned(int isSigned, const unsigned char* from,
                                                 unsigned char* to, std::uint32_t length) {
    // An empty item leaves the target untouched.
    if (length == 0) return;
    const unsigned char last = from[length - 1];
    translateSingle(from, to, length - 1);
    const unsigned char zone = (last & 0xF0) == 0x30 ? targetCodes_.zone[isSigned] : 0xD0;
    to[length - 1] = static_cast<unsigned char>((last & 0x0F) | zone);
}

// The sign flag is ignored: the zone of the last byte alone decides the client zone.
void EbcdicServerToClientConverter::convertZoned(int, const unsigned char* from,
                                                 unsigned char* to, std::uint32_t length) {
    if (length == 0) return;
    const unsigned char last = from[length - 1];
    translateSingle(from, to, length - 1);
    const unsigned char zone = last & 0xF0;
    // Zones F0 and C0 give 0x30 and every other zone gives 0x70, so 0xC3 becomes 0x33 and 0xD7
    // becomes 0x77.
    to[length - 1] =
        static_cast<unsigned char>((last & 0x0F) | (zone == 0xF0 || zone == 0xC0 ? 0x30 : 0x70));
}

// Client text has no shift codes; the host text brackets each double-byte run. Runs
// that do not fit are dropped; the rest of the server item is filled with blanks.
void EbcdicClientToServerConverter::translateMixed(const unsigned char* from, unsigned char* to,
                                                   std::uint32_t length) {
    // A non-null row for a byte marks it as the lead byte of a double-byte character; with no rows
    // at all, every byte is single-byte and the loop ends after one run.
    const ConvDoubleRow* const* rows = descriptor_->doubleRows;
    const unsigned char* src = from;
    const unsigned char* const srcEnd = from + length;
    unsigned char* dst = to;
    unsigned char* const dstEnd = to + length;
    while (src < srcEnd) {
        const unsigned char* run = src;
        while (run < srcEnd && !(rows && rows[*run])) ++run;
        if (run > src) {
            auto count = static_cast<std::uint32_t>(run - src);
            const auto room = static_cast<std::uint32_t>(dstEnd - dst);
            // The server item has the same length as the client item, so a single-byte run is cut
            // to the room left.
            if (count > room) count = room;
            translateSingle(src, dst, count);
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
        // One byte is held back for the shift-in that closes the run.
        const auto room = static_cast<std::uint32_t>(dstEnd - dst - 1);
        bool cut = false;
        if (count > room) {
            // Room is rounded down to even so that no character is split; room 5 takes 4 bytes.
            count = room & ~1u;
            cut = true;
        }
        translateDouble(src, dst, count);
        dst += count;
        src += count;
        *dst++ = kShiftIn;
        // A cut run ends the conversion, and the rest of the source is dropped.
        if (cut) break;
    }
    // Added shift codes can leave source unconverted, while text that fit leaves spare room;
    // either way, the tail is padded with EBCDIC blanks.
    if (dst < dstEnd) std::memset(dst, kEbcdicBlank, static_cast<std::size_t>(dstEnd - dst));
}

// The shift codes are dropped; the rest of the client item is filled with blanks.
void EbcdicServerToClientConverter::translateMixed(const unsigned char* from, unsigned char* to,
                                                   std::uint32_t length) {
    const unsigned char* src = from;
    const unsigned char* const srcEnd = from + length;
    unsigned char* dst = to;
    unsigned char* const dstEnd = to + length;
    while (src < srcEnd) {
        if (*src == kShiftOut) {
            ++src;
            const unsigned char* run = src;
            while (srcEnd - run >= 2 && *run != kShiftIn) run += 2;
            translateDouble(src, dst, static_cast<std::uint32_t>(run - src));
            dst += run - src;
            src = run;
            // A missing shift-in at the end of the data is tolerated.
            if (src < srcEnd && *src == kShiftIn) ++src;
        } else {
            const unsigned char* run = src;
            while (run < srcEnd && *run != kShiftOut) ++run;
            translateSingle(src, dst, static_cast<std::uint32_t>(run - src));
            dst += run - src;
            src = run;
        }
    }
    // Each double-byte run loses its two shift bytes, so the client text is shorter, and the gap
    // is padded with ASCII blanks.
    if (dst < dstEnd) std::memset(dst, kAsciiBlank, static_cast<std::size_t>(dstEnd - dst));
}

}  // namespace qel::conv
