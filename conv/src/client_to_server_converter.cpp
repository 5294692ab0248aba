// Client to server for ASCII servers (Intel and Unix); the numeric forms whose client
// side is a picture or a floating-point number.
#include <cstring>

#include "description_codes.h"
#include "item_converter.h"
#include "signed_picture.h"

namespace qel::conv {

ClientToServerConverter::ClientToServerConverter(const TableDescriptor* descriptor,
                                                 const ByteOrder* byteOrder,
                                                 ConversionReport* report, ConvBuffer* scratch,
                                                 SignCodes serverCodes, std::uint8_t serverType)
    : ItemConverter(descriptor, byteOrder, report, scratch, kAsciiSignCodes, serverCodes,
                    serverType, true) {}

// Uncovered bytes of the parameter keep what the caller's area held: the scratch block
// starts as a copy of it.
void ClientToServerConverter::beforeWalk(unsigned char* area, std::uint32_t length) {
    copyBytes(serverStart_, area, length);
}

void ClientToServerConverter::afterWalk(unsigned char* area, std::uint32_t length) {
    copyBytes(area, serverStart_, length);
}

void ClientToServerConverter::binaryPicture() {
    preparePicture();
    const std::uint32_t s = serverBytes_, c = clientBytes_;
    if (!((s == 2 && c == 5) || (s == 4 && c == 10) || (s == 8 && c == 19))) failDescription();
    if (s == 8) {
        std::int64_t value;
        try {
            value = readPicture18(from_, c);
        } catch (OverflowType) {
            failValue();
        }
        unsigned char native[8];
        std::memcpy(native, &value, 8);
        byteOrder_->convert8(to_, native);
        return;
    }
    // A value beyond the target's width keeps its low bits.
    const auto value = static_cast<std::uint64_t>(readPictureLoosely(from_, c));
    if (s == 2) {
        const std::uint16_t v = byteOrder_->convert2(static_cast<std::uint16_t>(value));
        std::memcpy(to_, &v, 2);
    } else {
        const std::uint32_t v = byteOrder_->convert4(static_cast<std::uint32_t>(value));
        std::memcpy(to_, &v, 4);
    }
}

void ClientToServerConverter::zonedPicture(int isSigned) {
    preparePicture();
    const std::uint32_t s = serverBytes_, c = clientBytes_;
    if (s == 0 || c != s + 1) failDescription();
    const unsigned char* picture = from_;
    const unsigned char sign = picture[0];
    const unsigned char lastDigit = picture[s];
    translateSingle(picture + 1, to_, s);
    const unsigned char zone = sign == '+' ? targetCodes_.zone[isSigned] : targetCodes_.zone[2];
    to_[s - 1] = static_cast<unsigned char>((lastDigit & 0x0F) | zone);
}

void ClientToServerConverter::packedPicture(unsigned char signNibble) {
    preparePicture();
    const std::uint32_t s = serverBytes_, c = clientBytes_;
    const bool full = c == 2 * s;
    if (s == 0 || !(full || (c + 1 == 2 * s && s >= 2))) failDescription();
    const unsigned char sign = from_[0];
    const unsigned char* d = from_ + 1;
    unsigned char* out = to_;
    std::uint32_t i = 0;
    if (!full) {
        out[0] = d[0] & 0x0F;
        ++d;
        i = 1;
    }
    for (; i + 1 < s; ++i, d += 2) {
        out[i] = static_cast<unsigned char>(((d[0] & 0x0F) << 4) | (d[1] & 0x0F));
    }
    out[s - 1] =
        static_cast<unsigned char>(((d[0] & 0x0F) << 4) | (sign == '+' ? signNibble : 0x0D));
}

void ClientToServerConverter::prepareFloatSides() {
    // The math module writes the server item in the client's formats; the server's
    // byte order and zones are applied to it in place afterwards.
    callMath(clientPos_, floatSource_, serverPos_, floatTarget_);
    from_ = to_ = serverPos_;
}

void ClientToServerConverter::binaryFloat() {
    prepareFloat();
    convertBinary(from_, to_);
}

void ClientToServerConverter::zonedFloat(int isSigned) {
    prepareFloat();
    convertZoned(isSigned, from_, to_, serverBytes_);
}

void ClientToServerConverter::packedFloat() {
    prepareFloat();
}

}  // namespace qel::conv
