/* Remote calls: the linkage table lookup, the call itself, the end of a unit of work,
 * and the sizing and packing of parameters for drivers that send them as one block.
 * Include <qel40api.h>, which includes this header. */
#ifndef QEL40API_REMOTE_CALL_H
#define QEL40API_REMOTE_CALL_H

#include <stdint.h>

#include "qel40api/linkage.h"
#include "qel40api/parm_description.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills `linkage` for `program` from the generation linkage table it names
 * (LinkageTableName) or the default table named by QELLINKTBL. */
QEL_API int32_t CMReadFromLinkTbl(SessionBlock* session, const char* program, LinkageEntry* linkage,
                                  Cmcomp* err);

/* Calls `program` with `count` parameters; `descriptions[i]` describes `data[i]` and
 * starts with DESC_PARM_SIZE. `linkage` may be null. Returns the driver's result. */
QEL_API int32_t CMCALL(SessionBlock* session, const char* program, int32_t count, void** data,
                       ParmDescriptionByte** descriptions, LinkageEntry* linkage, Cmcomp* err);

/* End the unit of work on every driver of the session (and its database interface). */
QEL_API int32_t CMCOMMIT(SessionBlock* session, Cmcomp* err);
QEL_API int32_t CMCOMMIT2(SessionBlock* session, Cmcomp* err, void* extra);
QEL_API int32_t CMROLLBK(SessionBlock* session, Cmcomp* err);
QEL_API int32_t CMROLLBK2(SessionBlock* session, Cmcomp* err, void* extra);

/* Packing. `sizes` is allocated with malloc by buildSizeArray and freed by the caller; the
 * packed buffer is allocated by packData and freed by unPackData (or by the caller). */
QEL_API int32_t buildSizeArray(int32_t count, ParmDescriptionByte** descriptions, uint32_t** sizes,
                               Cmcomp* err);
QEL_API int32_t skipHeader(ParmDescriptionByte** description, Cmcomp* err);
QEL_API int32_t packData(unsigned char** buffer, int32_t count, void** data, const uint32_t* sizes,
                         const LinkageEntry* entry, Cmcomp* err);
QEL_API int32_t unPackData(unsigned char* buffer, int32_t count, void** data, const uint32_t* sizes,
                           const LinkageEntry* entry, const char* program, Cmcomp* err);

/* ---- Test-facility and transaction-manager blocks ------------------------------------ */

/* The test-facility request block that CMCALL sends to the program "qelktr" for a linkage
 * entry with AppType 2: data length L (32-bit), the called program's name (9 bytes,
 * NUL-terminated), then L bytes of packed parameters. */
enum {
    QEL_KTR_BLOCK_SIZE = 32593,
    QEL_KTR_HEADER_SIZE = 13,
    QEL_KTR_MAX_DATA = QEL_KTR_BLOCK_SIZE - QEL_KTR_HEADER_SIZE
};
#define QEL_KTR_PROGRAM "qelktr"

/* Prepares (*mode == 1: converts the parameters, packs them into `block`, sets *mode to L)
 * or finishes (any other mode: unpacks the reply from `block` into the parameters and
 * converts them back) a test-facility call. `sizes` and `packed` keep the size array and
 * the packed buffer between the two halves. */
QEL_API int32_t callingKTR(int32_t* mode, unsigned char* block, uint32_t** sizes,
                           unsigned char** packed, int32_t driverHandle, const char* program,
                           int32_t count, void** data, ParmDescriptionByte** descriptions,
                           LinkageEntry* entry, Cmcomp* err, SessionBlock* session);

/* The transaction-manager parameter block: a 56-byte header (location, program, status
 * trailer, parameter count), the parameter sizes and the parameters. PackYRDParmBlock
 * builds it in `block` (capacity and resulting length in *size) and converts its header
 * with the entry's conversion table; unPackYRDParmBlock checks the returned block's status
 * trailer and copies the parameters back. */
QEL_API int32_t PackYRDParmBlock(void* reserved, const char* program, int32_t count, void** data,
                                 ParmDescriptionByte** descriptions, LinkageEntry* entry,
                                 Cmcomp* err, unsigned char* block, int32_t* size,
                                 SessionBlock* session);
QEL_API int32_t unPackYRDParmBlock(int32_t count, void** data, ParmDescriptionByte** descriptions,
                                   const char* program, Cmcomp* err, const unsigned char* block);
QEL_API int32_t errorInErrInfo(const unsigned char* code);

#ifdef __cplusplus
}
#endif

#endif
