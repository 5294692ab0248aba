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
QEL_API int32_t errorInErrInfo(const unsigned char* code);

#ifdef __cplusplus
}
#endif

#endif
