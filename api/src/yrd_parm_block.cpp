// Building the transaction-manager parameter block of a call and taking the server's
// reply apart: the header with its conversion to the remote format, the capacity rule,
// the status trailer and the check of the returned header against the call.
#include "yrd_parm_block.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "call_errors.h"
#include "error_record.h"
#include "little_endian.h"
#include "packed_status.h"
#include "platform/export.h"

namespace qel::api {

std::array<ParmDescriptionByte, kYrdHeaderDescriptionLength> yrdHeaderDescription(uint16_t count) {
    const auto length = static_cast<uint32_t>(yrdHeaderLength(count));
    // clang-format off
    std::array<ParmDescriptionByte, kYrdHeaderDescriptionLength> d = {
        DESC_PARM_SIZE, 0, 0, 0, 0,    // the header length, below
        DESC_NO_LAYOUT,
        CHA, 17, 0,                    // blank, location, program
        BIN, 2, 0,                     // last CHA8_BIN4 parameter
        BIN, 2, 0,                     // application type
        HEX, 33, 0,                    // status trailer and zeros
        BIN, 2, 0,                     // count
        DESC_GROUP_FIXED, 1, 0, 0, 0,  // the sizes: one BIN 4, `count` times
        BIN, 4, 0,
        DESC_END};
    // clang-format on
    static_assert(kYrdHeaderDescriptionLength == 30);
    for (int i = 0; i < 4; ++i) d[1 + i] = static_cast<ParmDescriptionByte>(length >> (8 * i));
    constexpr std::size_t group = 21;
    d[group + 3] = static_cast<ParmDescriptionByte>(count);
    d[group + 4] = static_cast<ParmDescriptionByte>(count >> 8);
    // A fixed group of no occurrences would be walked once: the header ends before it.
    if (count == 0) d[group] = DESC_END;
    return d;
}

}  // namespace qel::api

namespace {

using namespace qel::api;

constexpr std::size_t kFirstItemOffset = 5;  // the code right after the size element

// `text` cut to `width` characters and padded with blanks.
void putBlankPadded(char* field, std::size_t width, const char* text) {
    const std::size_t length = text != nullptr ? ::strnlen(text, width) : 0;
    std::memset(field, ' ', width);
    if (length > 0) std::memcpy(field, text, length);
}

std::string programText(const char* program) {
    return program != nullptr ? program : "";
}

// The arguments both entries share; returns 0 or the return code set in err. Sizes are
// read from the descriptions once these are known to start with the size code.
int32_t checkCall(const char* program, int32_t count, void** data,
                  ParmDescriptionByte** descriptions, Cmcomp& err) {
    if (program == nullptr || program[0] == '\0') return failWith(err, kReasonNoProgramName, {});
    if (count < 0)
        return failWith(err, kReasonBlockArguments,
                        {program, "a parameter count of " + std::to_string(count)});
    for (int32_t i = 0; i < count; ++i) {
        if (descriptions == nullptr || descriptions[i] == nullptr ||
            descriptions[i][0] != DESC_PARM_SIZE)
            return failWith(err, kReasonNoSizeCode, {std::to_string(i + 1)});
    }
    for (int32_t i = 0; i < count; ++i) {
        if (getSize(descriptions[i]) != 0 && (data == nullptr || data[i] == nullptr))
            return failWith(err, kReasonBlockArguments,
                            {program, "no data for parameter " + std::to_string(i + 1)});
    }
    return 0;
}

// Block length of a checked call: header, sizes and data, without overflow.
uint64_t blockLength(int32_t count, ParmDescriptionByte** descriptions) {
    uint64_t length = yrdHeaderLength(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) length += getSize(descriptions[i]);
    return length;
}

// The returned header against the call: the count and every size as they were sent, in
// either byte order (the server may return the header converted or in the local format).
// Empty when they agree, else what differs.
std::string headerMismatch(const unsigned char* block, int32_t count,
                           ParmDescriptionByte** descriptions) {
    const uint16_t returnedCount = readLittle16(block + offsetof(YrdBlockHeader, count));
    if (count > kYrdMaxParameters || (returnedCount != count && __builtin_bswap16(returnedCount) != count))
        return "count " + std::to_string(returnedCount) + ", expected " + std::to_string(count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t expected = getSize(descriptions[i]);
        const uint32_t returned = readLittle32(block + kYrdFixedHeaderLength +
                                           kYrdSizeFieldLength * static_cast<std::size_t>(i));
        if (returned != expected && __builtin_bswap32(returned) != expected)
            return "size of parameter " + std::to_string(i + 1) + " is " +
                   std::to_string(returned) + ", expected " + std::to_string(expected);
    }
    return {};
}

}  // namespace

extern "C" {

QEL_EXPORT int32_t PackYRDParmBlock(void* /*reserved*/, const char* program, int32_t count,
                                    void** data, ParmDescriptionByte** descriptions,
                                    LinkageEntry* entry, Cmcomp* err, unsigned char* block,
                                    int32_t* size, SessionBlock* session) {
    if (err == nullptr) {
        trace(TRACE_ERROR, "Cmcomp is not allocated");
        return QEL_RC_ERROR;
    }
    if (entry == nullptr || block == nullptr || size == nullptr)
        return failWith(*err, kReasonBlockArguments,
                        {programText(program), entry == nullptr   ? "no linkage entry"
                                               : block == nullptr ? "no block"
                                                                  : "no block size"});
    if (int32_t rc = checkCall(program, count, data, descriptions, *err); rc != 0) return rc;

    // A block no int can measure, or more parameters than the count field holds, fits no
    // buffer: refused as a buffer too small, with -1 as the length needed.
    const uint64_t length = blockLength(count, descriptions);
    if (count > kYrdMaxParameters || length > static_cast<uint64_t>(INT32_MAX)) {
        *size = -1;
        return QEL_RC_ERROR;
    }
    if (*size < static_cast<int32_t>(length)) {
        *size = static_cast<int32_t>(length);
        return QEL_RC_ERROR;
    }

    const std::size_t header = yrdHeaderLength(static_cast<std::size_t>(count));
    std::memset(block, 0, header);
    block[offsetof(YrdBlockHeader, blank)] = ' ';
    putBlankPadded(reinterpret_cast<char*>(block + offsetof(YrdBlockHeader, location)), 8,
                   entry->Location);
    putBlankPadded(reinterpret_cast<char*>(block + offsetof(YrdBlockHeader, program)), 8, program);
    writeLittle16(block + offsetof(YrdBlockHeader, appType), static_cast<uint16_t>(entry->AppType));
    writeLittle16(block + offsetof(YrdBlockHeader, count), static_cast<uint16_t>(count));
    uint16_t lastCha8Bin4 = 0;
    std::size_t offset = header;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t parameterSize = getSize(descriptions[i]);
        writeLittle32(
            block + kYrdFixedHeaderLength + kYrdSizeFieldLength * static_cast<std::size_t>(i),
            parameterSize);
        if (parameterSize != 0) std::memcpy(block + offset, data[i], parameterSize);
        offset += parameterSize;
        if (descriptions[i][kFirstItemOffset] == CHA8_BIN4)
            lastCha8Bin4 = static_cast<uint16_t>(i + 1);
    }
    writeLittle16(block + offsetof(YrdBlockHeader, lastCha8Bin4Parameter), lastCha8Bin4);

    auto description = yrdHeaderDescription(static_cast<uint16_t>(count));
    ConvRequest request{};
    std::memcpy(request.tag, "CVOD", sizeof request.tag);
    request.word = 1;
    request.direction = QEL_CONV_TO_SERVER;
    const std::size_t tableLength = ::strnlen(entry->ConversionTable, 8);
    if (tableLength == 0)
        request.tableName[0] = '*';
    else
        std::memcpy(request.tableName, entry->ConversionTable, tableLength);

    trace(TRACE_ENTRY, "ZOLTCOMMPTR/YRD:Convert");
    if (int32_t rc = CMCONV(session, &request, block, description.data(), err); rc != 0) return rc;
    trace(TRACE_EXIT, "ZOLTCOMMPTR/YRD:Convert");
    *size = static_cast<int32_t>(length);
    return 0;
}

QEL_EXPORT int32_t unPackYRDParmBlock(int32_t count, void** data,
                                      ParmDescriptionByte** descriptions, const char* program,
                                      Cmcomp* err, const unsigned char* block) {
    if (err == nullptr) {
        trace(TRACE_ERROR, "Cmcomp is not allocated");
        return QEL_RC_ERROR;
    }
    if (block == nullptr)
        return failWith(*err, kReasonBlockArguments, {programText(program), "no block"});
    if (int32_t rc = checkCall(program, count, data, descriptions, *err); rc != 0) return rc;

    const uint64_t length = blockLength(count, descriptions);
    QELDump(static_cast<int32_t>(std::min<uint64_t>(length, kYrdDumpLength)), block);

    const unsigned char* trailer = block + offsetof(YrdBlockHeader, statusTrailer);
    static constexpr unsigned char kZeros[QEL_STATUS_TRAILER_LENGTH] = {};
    if (std::memcmp(trailer, kZeros, sizeof kZeros) != 0) {
        std::memset(err->inserts, 0, 3 * QEL_INSERT_SIZE);
        failWith(*err, kReasonServerStatus,
                 {program, packedStatusDigits(block + kYrdFirstStatusOffset),
                  packedStatusDigits(block + kYrdSecondStatusOffset)});
        return 12;
    }
    if (const std::string mismatch = headerMismatch(block, count, descriptions); !mismatch.empty())
        return failWith(*err, kReasonBlockMismatch, {program, mismatch});

    std::size_t offset = yrdHeaderLength(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t parameterSize = getSize(descriptions[i]);
        if (parameterSize != 0) std::memcpy(data[i], block + offset, parameterSize);
        offset += parameterSize;
    }
    return 0;
}

}  // extern "C"
