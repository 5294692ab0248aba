// Sizing, packing and unpacking of call parameters for drivers that send all parameters of
// a call as one block, and the description header walk they share.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "call_errors.h"
#include "packed_status.h"
#include "platform/export.h"
#include "qel40api.h"

namespace {

using namespace qel::api;

// Bytes taken by a header code, code included; 0 for the codes that end the header walk
// (items, groups, end) and -1 for invalid codes.
int headerCodeLength(unsigned char code) {
    // Operand sizes: DESC_PARM_SIZE carries a 32-bit size, the three-byte codes carry a 16-bit
    // value, and the six-byte codes carry a field reference (16-bit offset, type, 16-bit length).
    switch (code) {
        case DESC_NO_LAYOUT:
        case DESC_PREFIX_SKIP6:
        case DESC_PREFIX_TWO_BIN:
            return 1;
        case DESC_PARM_SIZE:
            return 5;
        case DESC_TOTAL_OUT:
        case DESC_SPARE:
        case DESC_INLINE_BOUND:
            return 3;
        case DESC_LL_BOUND:
        case DESC_LENGTH_BOUND:
        case DESC_OCCURS_COUNT:
            return 6;
        case DESC_STRUCT_NAME:
            return DESC_STRUCT_NAME_LENGTH;
        case DESC_GROUP_DEPENDING:
        case DESC_GROUP_FIXED:
        case DESC_END:
            return 0;
        default:
            break;
    }
    // Plain, picture, float and double item codes all end the header walk as groups and DESC_END
    // do. The ranges depend on the numeric order of the type constants.
    if ((code >= BIN && code <= CHA8_BIN4) || code == BIN_AS_SIGNED_PICTURE ||
        (code >= NUM_AS_SIGNED_PICTURE && code <= PACF_AS_SIGNED_PICTURE) || code == BIN_AS_FLOAT ||
        (code >= NUM_AS_FLOAT && code <= PACF_AS_FLOAT) || code == BIN_AS_DOUBLE ||
        (code >= NUM_AS_DOUBLE && code <= PACF_AS_DOUBLE))
        return 0;
    return -1;
}


}  // namespace

extern "C" {

// Moves *description past the header codes to the first item, group or end code. A null pointer, a
// 0 byte before that point or an unknown code fails, and *description is then left unchanged.
QEL_EXPORT int32_t skipHeader(ParmDescriptionByte** description, Cmcomp* err) {
    ParmDescriptionByte* p = description != nullptr ? *description : nullptr;
    if (p == nullptr) return qel::api::failWith(*err, kReasonDescriptionEnds, {});
    for (;;) {
        if (*p == 0) return qel::api::failWith(*err, kReasonDescriptionEnds, {});
        int length = headerCodeLength(*p);
        if (length < 0) {
            char code[8];
            // The bad code goes into the reason insert as lowercase hex, so byte 0x9F gives "9f".
            std::snprintf(code, sizeof code, "%x", *p);
            return qel::api::failWith(*err, kReasonInvalidDescriptionCode, {code});
        }
        if (length == 0) break;
        p += length;
    }
    *description = p;
    err->returnCode = 0;
    return 0;
}

// On success *sizes holds one size per parameter, or null when count is not positive. Any failure
// frees the array and leaves *sizes untouched.
QEL_EXPORT int32_t buildSizeArray(int32_t count, ParmDescriptionByte** descriptions,
                                  uint32_t** sizes, Cmcomp* err) {
    uint32_t* array = nullptr;
    if (count > 0) {
        array = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * static_cast<size_t>(count)));
        if (array == nullptr) return qel::api::failWith(*err, qel::api::kReasonNoStorage, {});
        for (int32_t i = 0; i < count; ++i) {
            ParmDescriptionByte* description = descriptions[i];
            if (description == nullptr) {
                std::free(array);
                return qel::api::failWith(*err, kReasonDescriptionEnds, {});
            }
            array[i] = getSize(description);
            // skipHeader works on the local copy, so descriptions[i] still points at its header.
            // The call only checks that the header is well formed.
            if (skipHeader(&description, err) != 0) {
                std::free(array);
                return err->returnCode;
            }
        }
    }
    *sizes = array;
    err->returnCode = 0;
    return 0;
}

QEL_EXPORT int32_t packData(unsigned char** buffer, int32_t count, void** data,
                            const uint32_t* sizes, const LinkageEntry* entry, Cmcomp* err) {
    // Generated applications get a status trailer after the parameters. calloc zeroes it, and a
    // zero trailer is what unPackData treats as success.
    const bool trailer = entry->AppType == QEL_APPTYPE_GENERATED;
    size_t total = trailer ? QEL_STATUS_TRAILER_LENGTH : 0;
    for (int32_t i = 0; i < count; ++i) total += sizes[i];
    // With nothing to send, *buffer is not written, so the caller's value stands.
    if (total == 0) {
        err->returnCode = 0;
        return 0;
    }
    auto* block = static_cast<unsigned char*>(std::calloc(total, 1));
    *buffer = block;
    if (block == nullptr) return qel::api::failWith(*err, qel::api::kReasonNoStorage, {});
    size_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (sizes[i] != 0) std::memcpy(block + offset, data[i], sizes[i]);
        offset += sizes[i];
    }
    err->returnCode = 0;
    return 0;
}

QEL_EXPORT int32_t unPackData(unsigned char* buffer, int32_t count, void** data,
                              const uint32_t* sizes, const LinkageEntry* entry, const char* program,
                              Cmcomp* err) {
    int32_t result = 0;
    const bool generated = entry->AppType == QEL_APPTYPE_GENERATED;
    // The trailer starts right after the parameters. A nonzero trailer is reported with the packed
    // numbers at its bytes 4 and 8; for example 00 01 23 4C gives "001234". The result is then 12.
    if (generated && buffer != nullptr) {
        size_t total = 0;
        for (int32_t i = 0; i < count; ++i) total += sizes[i];
        static constexpr unsigned char kZeros[QEL_STATUS_TRAILER_LENGTH] = {};
        const unsigned char* trailer = buffer + total;
        if (std::memcmp(trailer, kZeros, sizeof kZeros) != 0) {
            std::string first = qel::api::packedStatusDigits(trailer + 4);
            std::string second = qel::api::packedStatusDigits(trailer + 8);
            qel::api::failWith(*err, kReasonServerStatus, {program, first, second});
            result = 12;
        }
    }
    // For generated applications, data is copied back only when the record holds no error, whether
    // that error came from the trailer or from earlier.
    if (buffer != nullptr && (!generated || err->returnCode == 0)) {
        size_t offset = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (sizes[i] != 0) std::memcpy(data[i], buffer + offset, sizes[i]);
            offset += sizes[i];
        }
    }
    // A reply that carries an error of its own in the record is not copied back either;
    // the record's code is the result then.
    if (generated && result == 0 && err->returnCode != 0) result = err->returnCode;
    // The buffer is freed on every path.
    std::free(buffer);
    return result;
}

// Gives 1 when byte 1 or byte 2 is nonzero, or when byte 3 is neither 0x00 nor 0x0C. Byte 0 is
// never read. So 00 00 00 0C gives 0, and 00 00 00 08 gives 1.
QEL_EXPORT int32_t errorInErrInfo(const unsigned char* code) {
    // An all-ones pointer stands for "no code"; a null one is taken the same way.
    const auto address = reinterpret_cast<uintptr_t>(code);
    if (code == nullptr || address == ~uintptr_t{0} || address == 0xFFFFFFFFu) return 0;
    if (code[1] != 0 || code[2] != 0) return 1;
    return (code[3] == 0x00 || code[3] == 0x0C) ? 0 : 1;
}

}  // extern "C"
