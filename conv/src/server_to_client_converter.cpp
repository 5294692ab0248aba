// Server to client for ASCII servers (Intel and Unix); the numeric forms whose client
// side is a picture or a floating-point number.
#include <cstring>

#include "description_codes.h"
#include "item_converter.h"
#include "signed_picture.h"

namespace qel::conv {

// Converts numeric items from their server form into the client's signed pictures and
// floating-point numbers for ASCII servers. The constructor passes the server's sign codes as the
// source and the ASCII codes as the target, with direction server to client. Each picture method
// first calls preparePicture, then checks the pair of lengths and writes a sign character followed
// by digits at to_. Each float method calls prepareFloat, lets prepareFloatSides copy the server
// bytes into work_, fixes them there in place, and then has the math module write the client
// number at clientPos_.
ServerToClientConverter::ServerToClientConverter(const TableDescriptor* descriptor,
                                                 const ByteOrder* byteOrder,
                                                 ConversionReport* report, ConvBuffer* scratch,
                                                 SignCodes serverCodes, std::uint8_t serverType)
    : ItemConverter(descriptor, byteOrder, report, scratch, serverCodes, kAsciiSignCodes,
                    serverType, false) {}

// The caller's area is copied to serverStart_ before the walk, so items are read from that copy
// while results go to the caller's area; afterWalk has nothing to copy back.
void ServerToClientConverter::beforeWalk(unsigned char* area, std::uint32_t length) {
    copyBytes(serverStart_, area, length);
}

void ServerToClientConverter::afterWalk(unsigned char*, std::uint32_t) {}

void ServerToClientConverter::binaryPicture() {
    preparePicture();
    const std::uint32_t s = serverBytes_, c = clientBytes_;
    std::int64_t value = 0;
    std::int64_t limit = 0;
    // The client picture is one sign character plus the digits that always fit the binary size: 2
    // bytes give 5 characters, 4 give 10 and 8 give 19. Any other pair fails as a description
    // error.
    if (s == 2 && c == 5) {
        std::uint16_t v;
        std::memcpy(&v, from_, 2);
        value = static_cast<std::int16_t>(byteOrder_->convert2(v));
        limit = 9999;
    } else if (s == 4 && c == 10) {
        std::uint32_t v;
        std::memcpy(&v, from_, 4);
        value = static_cast<std::int32_t>(byteOrder_->convert4(v));
        limit = 999999999;
    } else if (s == 8 && c == 19) {
        unsigned char native[8];
        byteOrder_->convert8(native, from_);
        std::memcpy(&value, native, 8);
        limit = 999999999999999999;
    } else {
        failDescription();
    }
    // A 2-byte value of 12345 needs five digits but only four fit, so it fails with 7963; -2 is
    // written as "-0002".
    if (value > limit || value < -limit) failValue();
    writePicture(value, to_, c - 1);
}

void ServerToClientConverter::zonedPicture(int) {
    preparePicture();
    const std::uint32_t s = serverBytes_, c = clientBytes_;
    // Zoned digits map one to one, so the picture is exactly one byte longer than the item.
    if (s == 0 || c != s + 1) failDescription();
    const unsigned char* item = from_;
    unsigned char* picture = to_;
    const unsigned char last = item[s - 1];
    const unsigned char zone = last & 0xF0;
    // With EBCDIC codes, a last byte of 0xD5 has zone 0xD0, which is neither the unsigned nor the
    // positive zone, so it gives '-' and the final digit '5'.
    const bool positive =
        zone == (sourceCodes_.zone[0] & 0xF0) || zone == (sourceCodes_.zone[1] & 0xF0);
    picture[0] = positive ? '+' : '-';
    translateSingle(item, picture + 1, s - 1);
    picture[s] = static_cast<unsigned char>((last & 0x0F) | 0x30);
}

void ServerToClientConverter::packedPicture(unsigned char) {
    preparePicture();
    const std::uint32_t s = serverBytes_, c = clientBytes_;
    const bool full = c == 2 * s;
    // A packed item of s bytes holds 2s-1 digits and a sign nibble. For s=3 and c=6, bytes 12 34
    // 5C give "+12345". When c=5 the digit count is even, so the unused high nibble must be zero:
    // 01 23 4D gives "-1234".
    if (s == 0 || !(full || (c + 1 == 2 * s && s >= 2))) failDescription();
    const unsigned char* p = from_;
    if (!full && (p[0] >> 4) != 0) failValue();
    unsigned char* out = to_ + 1;
    std::uint32_t i = 0;
    if (!full) {
        *out++ = static_cast<unsigned char>(0x30 | (p[0] & 0x0F));
        i = 1;
    }
    for (; i + 1 < s; ++i) {
        *out++ = static_cast<unsigned char>(0x30 | (p[i] >> 4));
        *out++ = static_cast<unsigned char>(0x30 | (p[i] & 0x0F));
    }
    *out = static_cast<unsigned char>(0x30 | (p[s - 1] >> 4));
    const unsigned char sign = p[s - 1] & 0x0F;
    // A sign nibble of F or C means positive; every other nibble gives '-'.
    to_[0] = (sign == 0x0F || sign == 0x0C) ? '+' : '-';
}

void ServerToClientConverter::prepareFloatSides() {
    // work_ holds at most 20 bytes, so any longer server item is refused before the copy.
    if (serverBytes_ > sizeof work_) failDescription();
    std::memcpy(work_, serverPos_, serverBytes_);
    from_ = to_ = work_;
}

// The binary item is put into native byte order inside work_ before the math call reads it.
void ServerToClientConverter::binaryFloat() {
    prepareFloat();
    convertBinary(from_, to_);
    callMath(work_, floatSource_, clientPos_, floatTarget_);
}

void ServerToClientConverter::zonedFloat(int isSigned) {
    prepareFloat();
    convertZoned(isSigned, from_, to_, serverBytes_);
    callMath(work_, floatSource_, clientPos_, floatTarget_);
}

// No byte reordering is needed, so the packed bytes go to the math module as they were copied.
void ServerToClientConverter::packedFloat() {
    prepareFloat();
    callMath(work_, floatSource_, clientPos_, floatTarget_);
}

}  // namespace qel::conv
