/*
 * Runs a call through the test facility by wrapping the caller's parameters in one block.
 * callingKTR in before-call mode checks, converts and packs the parameters behind a header and
 * stores the data length in mode. callTestFacility sends the block as one HEX parameter to
 * QEL_KTR_PROGRAM through the driver's call entry. It then reads the facility's code from the
 * header's length field, puts the length back and calls callingKTR in after mode. That call
 * unpacks the reply into the parameters and converts them back. The size array and packed buffer
 * live between the two calls in pointers owned by callTestFacility.
 */
#include "test_facility.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "call_errors.h"
#include "error_record.h"
#include "little_endian.h"
#include "platform/export.h"
#include "trace_writer.h"

namespace qel::api {

namespace {

// Mode 1 selects the before-call work; any other value selects the after-call work.
constexpr int32_t kModeBeforeCall = 1;
constexpr int32_t kReasonTooMuchData = 7891;
constexpr int32_t kReasonTestFacilityCode = 7890;
// Also the width read from the conversion table field.
constexpr std::size_t kProgramNameWidth = 8;

// The conversion table of the entry, at most 8 characters; empty (or blank) when none.
std::string_view tableOf(const LinkageEntry& entry) {
    // strnlen stops at 8 even without a terminator. An all-blank name gives an empty view; "TAB1
    // " is kept with its trailing blanks.
    std::string_view name(entry.ConversionTable, strnlen(entry.ConversionTable, kProgramNameWidth));
    if (name.find_first_not_of(' ') == std::string_view::npos) return {};
    return name;
}

int32_t convert(SessionBlock* session, std::string_view table, int32_t direction, void* data,
                ParmDescriptionByte* description, Cmcomp& err) {
    // The zeroed request pads a table name shorter than its field with zero bytes.
    ConvRequest request{};
    std::memcpy(request.tag, "CVOD", 4);
    request.word = 1;
    request.direction = direction;
    std::memcpy(request.tableName, table.data(), table.size());
    return CMCONV(session, &request, data, description, &err);
}

// The first 13 bytes of the block: the length as BIN 4, the program name as CHA 9.
int32_t convertHeader(SessionBlock* session, std::string_view table, int32_t direction,
                      unsigned char* block, Cmcomp& err) {
    // The size operand is 4 little-endian bytes holding QEL_KTR_HEADER_SIZE in the low byte. BIN 4
    // and CHA 9 then describe the length and name fields.
    ParmDescriptionByte header[] = {DESC_PARM_SIZE, QEL_KTR_HEADER_SIZE, 0, 0, 0, DESC_NO_LAYOUT,
                                    BIN, 4, 0, CHA, 9, 0, DESC_END};
    return convert(session, table, direction, block, header, err);
}

int32_t convertParameters(SessionBlock* session, std::string_view table, int32_t direction,
                          int32_t count, void** data, ParmDescriptionByte** descriptions,
                          Cmcomp& err) {
    // Stops at the first failure; parameters before it stay converted.
    for (int32_t i = 0; i < count; ++i) {
        trace(TRACE_INFO, "callingKTR: calling conversion...");
        if (const int32_t rc = convert(session, table, direction, data[i], descriptions[i], err);
            rc != 0)
            return rc;
    }
    return 0;
}

// Both pointers are nulled after freeing, so a second release frees nothing.
void release(uint32_t** sizes, unsigned char** packed) {
    std::free(*sizes);
    *sizes = nullptr;
    std::free(*packed);
    *packed = nullptr;
}

// Summed in 64 bits so sizes near 2^32 do not wrap before the limit check; two sizes of 0x80000000
// give 0x100000000, not 0.
uint64_t dataLength(const uint32_t* sizes, int32_t count) {
    uint64_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += sizes[i];
    return total;
}

// Before the call: sizes, checks, conversion, packing, the block. On failure nothing is
// kept (the size array and packed buffer are released).
int32_t prepareRequest(int32_t& mode, unsigned char* block, uint32_t** sizes,
                       unsigned char** packed, const char* program, int32_t count, void** data,
                       ParmDescriptionByte** descriptions, LinkageEntry& entry, Cmcomp& err,
                       SessionBlock* session) {
    if (count > 0 && descriptions == nullptr) return failWith(err, kReasonDescriptionEnds, {});
    for (int32_t i = 0; i < count; ++i) {
        // A null entry passes this check; only a present description must start with the size
        // code.
        if (descriptions[i] != nullptr && descriptions[i][0] != DESC_PARM_SIZE)
            return failWith(err, kReasonNoSizeCode, {std::to_string(i + 1)});
    }
    // Sizes first: a request the block cannot carry is refused before anything is converted.
    if (const int32_t rc = buildSizeArray(count, descriptions, sizes, &err); rc != 0) return rc;
    const uint64_t length = dataLength(*sizes, count);
    // The reason carries the program, the total and the limit.
    if (length > QEL_KTR_MAX_DATA) {
        release(sizes, packed);
        return failWith(err, kReasonTooMuchData,
                        {program, std::to_string(length), std::to_string(QEL_KTR_MAX_DATA)});
    }
    for (int32_t i = 0; i < count; ++i) {
        // A parameter of size 0 may have no data.
        if ((*sizes)[i] != 0 && (data == nullptr || data[i] == nullptr)) {
            release(sizes, packed);
            return failWith(err, kReasonMissingData, {std::to_string(i + 1)});
        }
    }

    const std::string_view table = tableOf(entry);
    // The caller's data is converted in place to the server format before it is packed.
    if (!table.empty()) {
        if (const int32_t rc =
                convertParameters(session, table, QEL_CONV_TO_SERVER, count, data, descriptions, err);
            rc != 0) {
            release(sizes, packed);
            return rc;
        }
    }
    *packed = nullptr;
    if (const int32_t rc = packData(packed, count, data, *sizes, &entry, &err); rc != 0) {
        release(sizes, packed);
        return rc;
    }

    // mode carries the length to callTestFacility, which sizes the block's description from it.
    const auto l = static_cast<uint32_t>(length);
    // Zeroing the header pads a program name shorter than 8 bytes.
    std::memset(block, 0, QEL_KTR_HEADER_SIZE);
    writeLittle32(block + kKtrLengthOffset, l);
    mode = static_cast<int32_t>(l);
    // At most 8 bytes and no terminator. For example, "PAYROLL" fills 7 bytes and keeps one zero.
    std::memcpy(block + kKtrProgramOffset, program, strnlen(program, kProgramNameWidth));
    // With no data nothing is copied, so a null packed buffer is not read.
    if (l != 0) std::memcpy(block + kKtrDataOffset, *packed, l);

    // The header is converted last, after its length and name were written in local format.
    if (!table.empty()) {
        trace(TRACE_ENTRY, "callingKTR:ConvertHdr");
        if (const int32_t rc = convertHeader(session, table, QEL_CONV_TO_SERVER, block, err);
            rc != 0) {
            release(sizes, packed);
            return rc;
        }
        trace(TRACE_EXIT, "callingKTR:ConvertHdr");
    }
    // Returns whatever return code the steps above left in err.
    return err.returnCode;
}

// After the call: the reply's data back into the parameters, converted back.
int32_t finishRequest(const unsigned char* block, uint32_t** sizes, unsigned char** packed,
                      const char* program, int32_t count, void** data,
                      ParmDescriptionByte** descriptions, LinkageEntry& entry, Cmcomp& err,
                      SessionBlock* session) {
    // The after-call step needs the size array the before-call step built.
    if (count > 0 && *sizes == nullptr) return failWith(err, kReasonMissingArgument, {"sizes", "callingKTR"});
    const uint32_t length = readLittle32(block + kKtrLengthOffset);
    const uint64_t expected = *sizes != nullptr ? dataLength(*sizes, count) : 0;
    // The reply's length must equal the summed sizes. A mismatch reports both, for example "length
    // 40, expected 48".
    if (length != expected) {
        return failWith(err, kReasonBlockMismatch,
                        {program, "length " + std::to_string(length) + ", expected " +
                                      std::to_string(expected)});
    }
    for (int32_t i = 0; i < count; ++i) {
        if ((*sizes)[i] != 0 && (data == nullptr || data[i] == nullptr))
            return failWith(err, kReasonMissingData, {std::to_string(i + 1)});
    }
    // The packed buffer from the before-call step receives the reply data; its size matches
    // because length equals the summed sizes.
    if (length != 0) {
        if (*packed == nullptr) return failWith(err, kReasonMissingArgument, {"packed", "callingKTR"});
        std::memcpy(*packed, block + kKtrDataOffset, length);
    }
    const int32_t unpacked = unPackData(*packed, count, data, *sizes, &entry, program, &err);
    *packed = nullptr;  // released by unPackData
    if (unpacked != 0) return unpacked;

    // Set before converting back so a conversion failure is the only thing that changes it.
    err.returnCode = QEL_RC_OK;
    const std::string_view table = tableOf(entry);
    // The return value is not needed: a failing conversion leaves its code in err, which is
    // returned.
    if (!table.empty())
        convertParameters(session, table, QEL_CONV_TO_CLIENT, count, data, descriptions, err);
    return err.returnCode;
}

}  // namespace

int32_t callTestFacility(SessionBlock& session, DriverSlot& slot, const char* program,
                         int32_t count, void** data, ParmDescriptionByte** descriptions,
                         LinkageEntry* linkage, Cmcomp* err) {
    // Zeroed, so bytes past the data stay zero.
    auto* block = static_cast<unsigned char*>(std::calloc(QEL_KTR_BLOCK_SIZE, 1));
    if (block == nullptr) return failWith(*err, kReasonNoStorage, {});
    uint32_t* sizes = nullptr;
    unsigned char* packed = nullptr;
    // Each exit frees the block and whatever sizes and packed still point to.
    auto done = [&](int32_t result) {
        release(&sizes, &packed);
        std::free(block);
        return result;
    };

    int32_t mode = kModeBeforeCall;
    // An incomplete block is neither sent nor taken apart.
    if (const int32_t rc = callingKTR(&mode, block, &sizes, &packed, slot.handle, program, count,
                                      data, descriptions, linkage, err, &session);
        rc != 0)
        return done(rc);

    // After a successful before-call step, mode holds the packed data length.
    const auto length = static_cast<uint32_t>(mode);
    const uint32_t blockLength = length + QEL_KTR_HEADER_SIZE;
    // The size code takes all 4 bytes of the block length, but HEX takes only its low 2. For
    // example, 300 bytes of data and a 13-byte header give 313: bytes 0x39, 0x01, 0, 0, then HEX
    // 0x39, 0x01.
    ParmDescriptionByte description[] = {DESC_PARM_SIZE,
                                         static_cast<unsigned char>(blockLength),
                                         static_cast<unsigned char>(blockLength >> 8),
                                         static_cast<unsigned char>(blockLength >> 16),
                                         static_cast<unsigned char>(blockLength >> 24),
                                         DESC_NO_LAYOUT,
                                         HEX,
                                         static_cast<unsigned char>(blockLength),
                                         static_cast<unsigned char>(blockLength >> 8),
                                         DESC_END};
    void* blockData[1] = {block};
    ParmDescriptionByte* blockDescription[1] = {description};
    char testFacility[] = QEL_KTR_PROGRAM;
    // A failed transport is the call's failure, with the record as the driver left it.
    if (const int32_t sent = slot.entries->call(slot.handle, testFacility, 1, blockData,
                                                blockDescription, linkage, err, &session);
        sent != 0)
        return done(sent);

    // The test facility's code comes in the remote format when the header went out so.
    const std::string_view table = tableOf(*linkage);
    // Only the header is converted back here; the parameters are converted in the after-call step.
    if (!table.empty()) {
        if (const int32_t rc = convertHeader(&session, table, QEL_CONV_TO_CLIENT, block, *err);
            rc != 0)
            return done(rc);
    }
    // The facility answers with its code in the length field. The request length is written back,
    // so the after-call step's length check compares the request length with the summed sizes.
    const auto code = static_cast<int32_t>(readLittle32(block + kKtrLengthOffset));
    writeLittle32(block + kKtrLengthOffset, length);

    mode = 0;
    const int32_t result = callingKTR(&mode, block, &sizes, &packed, slot.handle, program, count,
                                      data, descriptions, linkage, err, &session);
    // callingKTR has already released and nulled sizes and packed, so only the block is freed
    // here.
    done(0);
    // A nonzero code from the facility replaces the result even when unpacking succeeded. For
    // example, code 12 reports "12" and the program.
    if (code == 0) return result;
    return failWith(*err, kReasonTestFacilityCode, {std::to_string(code), program});
}

}  // namespace qel::api

extern "C" QEL_EXPORT int32_t callingKTR(int32_t* mode, unsigned char* block, uint32_t** sizes,
                                         unsigned char** packed, int32_t driverHandle,
                                         const char* program, int32_t count, void** data,
                                         ParmDescriptionByte** descriptions, LinkageEntry* entry,
                                         Cmcomp* err, SessionBlock* session) {
    using namespace qel::api;
    if (err == nullptr) {
        trace(TRACE_ERROR, "Cmcomp is not allocated");
        return QEL_RC_ERROR;
    }
    // Only the first null argument in this order is named in the reason.
    const char* missing = mode == nullptr      ? "mode"
                          : block == nullptr   ? "block"
                          : sizes == nullptr   ? "sizes"
                          : packed == nullptr  ? "packed"
                          : program == nullptr ? "program"
                          : entry == nullptr   ? "entry"
                                               : nullptr;
    if (missing != nullptr) return failWith(*err, kReasonMissingArgument, {missing, "callingKTR"});
    try {
        // A zero handle also releases what a before-call step may have left.
        if (driverHandle == 0) {
            failWith(*err, kReasonNoSession, {});
            release(sizes, packed);
            return err->returnCode;
        }
        // A successful before-call step keeps sizes and packed for the after-call step; on its own
        // failures it releases them.
        if (*mode == kModeBeforeCall)
            return prepareRequest(*mode, block, sizes, packed, program, count, data, descriptions,
                                  *entry, *err, session);
        const int32_t result = finishRequest(block, sizes, packed, program, count, data,
                                             descriptions, *entry, *err, session);
        release(sizes, packed);
        return result;
    } catch (...) {
        // Any exception, such as a failed string allocation, is reported as lack of storage after
        // the buffers are released.
        release(sizes, packed);
        return failWith(*err, kReasonNoStorage, {});
    }
}
