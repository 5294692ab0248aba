/*
 * The call API library: sessions, error records, trace, helpers and the records
 * shared with the conversion driver and the protocol driver modules.
 *
 * Usable from C and C++. Every entry has C linkage and the C calling convention.
 * Records whose fields follow each other without padding are packed; records that
 * hold pointers keep their field order with the platform's 8-byte pointers.
 */
#ifndef QEL40API_H
#define QEL40API_H

#include <stdint.h>
#include <stdio.h>

/* The version of this header and of the library it came with (libqel40api.so.MAJOR). */
#define QEL40API_VERSION_MAJOR 4
#define QEL40API_VERSION_MINOR 0
#define QEL40API_VERSION_PATCH 0

#if defined(__GNUC__)
#define QEL_API __attribute__((visibility("default")))
#else
#define QEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Records defined by other headers of this library; only pointers are used here. */
struct LinkageEntry;
struct LinkTableEntry;
struct GenTableNode;
struct SessionBlock;

/* A parameter description is a byte-coded string that starts with the size code 0xF3. */
typedef unsigned char ParmDescriptionByte;

enum { QEL_INSERT_COUNT = 10, QEL_INSERT_SIZE = 72 };

/* Error information record, filled by every entry. Owned by the caller. */
typedef struct Cmcomp {
    int32_t returnCode;                              /* 0 success, 8 error */
    int32_t reasonCode;                              /* message number 7000..9999, 0 when none */
    int32_t insertCount;                             /* inserts used, 0..10 */
    char inserts[QEL_INSERT_COUNT][QEL_INSERT_SIZE]; /* NUL-terminated, insert 1 first */
} Cmcomp;

/* Return codes of the entries. */
enum { QEL_RC_OK = 0, QEL_RC_WARNING = 4, QEL_RC_ERROR = 8 };

/* ---- Protocol driver interface -------------------------------------------------- */

/* The seven entries a protocol driver's InitDriver writes into a table the library
 * allocates. Entries 5 and 6 are never called by the library. */
typedef int32_t (*CmdvInitFn)(int32_t* handle, Cmcomp* err, int32_t initParm);
typedef int32_t (*CmdvCallFn)(int32_t handle, const char* program, int32_t parmCount, void** data,
                              ParmDescriptionByte** descriptions, struct LinkageEntry* linkage,
                              Cmcomp* err, struct SessionBlock* session);
typedef int32_t (*CmdvCloseFn)(int32_t handle, Cmcomp* err);
typedef int32_t (*CmdvCommitFn)(int32_t handle, Cmcomp* err);
typedef int32_t (*CmdvRollbackFn)(int32_t handle, Cmcomp* err);
typedef void (*CmdvReservedFn)(void);

typedef struct DriverEntries {
    CmdvInitFn init;         /* CMDV_INIT */
    CmdvCallFn call;         /* CMDV_CALL */
    CmdvCloseFn close;       /* CMDV_CLOSE */
    CmdvCommitFn commit;     /* CMDV_COMMIT */
    CmdvRollbackFn rollback; /* CMDV_ROLLBACK */
    CmdvReservedFn reserved5;
    CmdvReservedFn reserved6;
} DriverEntries;

/* The entry every driver module exports: fills the table it is given. */
typedef void* (*InitDriverFn)(void* table);

/* One protocol driver of a session, indexed by driver number. */
typedef struct DriverSlot {
    int32_t loaded;         /* 1 once the driver's entry table was obtained */
    int32_t handle;         /* the driver's own handle for this session, 0 none */
    DriverEntries* entries; /* allocated by the library, released by CMCLOSE */
} DriverSlot;

/* ---- Database interface --------------------------------------------------------- */

typedef void (*CmdbConnectFn)(struct SessionBlock* session, int32_t* options, const char* userId8,
                              const char* password8, const char* server, int32_t pass6,
                              int32_t pass7, const char* database20, int32_t pass9, Cmcomp* err,
                              int32_t zero);
typedef void (*CmdbCommitFn)(struct SessionBlock* session, Cmcomp* err, void* extra);
typedef void (*CmdbRollbackFn)(struct SessionBlock* session, Cmcomp* err, void* extra);

typedef struct DbEntries {
    CmdbConnectFn connect;   /* CMDB_CONNECT */
    CmdbCommitFn commit;     /* CMDB_COMMIT */
    CmdbRollbackFn rollback; /* CMDB_ROLLBACK */
} DbEntries;

enum { QEL_DB_NONE = 0, QEL_DB_RELATIONAL = 2, QEL_DB_ODBC = 3, QEL_DB_ORACLE = 4 };

/* One database interface of a session; the fields follow each other directly. */
#pragma pack(push, 1)
typedef struct DbSlot {
    int32_t kind;       /* QEL_DB_... */
    char tag[5];        /* "R", not read by the library */
    DbEntries* entries; /* unaligned */
} DbSlot;
#pragma pack(pop)

/* ---- Conversion driver interface ------------------------------------------------ */

#pragma pack(push, 1)
/* Conversion request: direction and table name of one conversion. */
typedef struct ConvRequest {
    char tag[4];       /* "CVOD", no NUL */
    int32_t word;      /* 1 */
    int32_t direction; /* QEL_CONV_TO_SERVER or QEL_CONV_TO_CLIENT */
    char tableName[9]; /* NUL-terminated, at most 8 characters */
} ConvRequest;
#pragma pack(pop)

enum { QEL_CONV_TO_SERVER = 1, QEL_CONV_TO_CLIENT = 2 };

typedef int32_t (*ConvResetFn)(struct SessionBlock* session, struct LinkageEntry* linkage,
                               Cmcomp* err, const char* program);
typedef int32_t (*ConvDeleteFn)(struct SessionBlock* session);
typedef int32_t (*ConvConvertFn)(struct SessionBlock* session, ConvRequest* request,
                                 void* clientData, void* serverData,
                                 ParmDescriptionByte* description, Cmcomp* err);

/* The three entries the conversion driver's InitDriver writes into the session block. */
typedef struct ConvEntries {
    ConvResetFn reset;     /* convStateResetOnCall */
    ConvDeleteFn remove;   /* convStateDelete */
    ConvConvertFn convert; /* qelconv; null while the driver is not loaded */
} ConvEntries;

/* ---- Session -------------------------------------------------------------------- */

enum { QEL_DRIVER_SLOTS = 20, QEL_DB_SLOTS = 4 };

/* The session block behind a session handle (the handle is its address). */
typedef struct SessionBlock {
    DriverSlot drivers[QEL_DRIVER_SLOTS];
    struct LinkTableEntry* defaultTable; /* cached default linkage table */
    struct GenTableNode* genTables;      /* cached generation linkage tables */
    int32_t initParm;                    /* forwarded to every driver's CMDV_INIT */
    int32_t refCount;                    /* CMINIT calls less CMCLOSE calls */
    int32_t dbConnected;                 /* 1 after CMCONCT reached an interface */
    DbSlot databases[QEL_DB_SLOTS];      /* only the first is ever filled */
    void* convState;                     /* owned by the conversion driver */
    ConvEntries conv;
} SessionBlock;

/* ---- Trace ---------------------------------------------------------------------- */

enum { TRACE_ENTRY = 0, TRACE_EXIT = 1, TRACE_ERROR = 4, TRACE_INFO = 5, TRACE_RAW = 9 };

/* Size of a buffer that always holds the text traceCmComp writes. */
enum { QEL_CMCOMP_TEXT_MAX = 1024 };

/* ---- Exports -------------------------------------------------------------------- */

/* Sessions */
QEL_API int32_t CMINIT(SessionBlock** handleOut, Cmcomp* err, int32_t initParm, int32_t* forceNew);
QEL_API int32_t CMSetCurrentHandle(SessionBlock* handle, Cmcomp* err);
QEL_API int32_t CMCLOSE(SessionBlock* handle, Cmcomp* err);

/* Trace */
QEL_API void trace(uint32_t type, const char* text);
QEL_API void traceError(Cmcomp* err);
QEL_API void traceCmComp(const Cmcomp* err, char* out);
QEL_API void QELDump(int32_t length, const void* data);

/* String, path and module helpers */
QEL_API void StrLower(char* text);
QEL_API void EndianSwap(void* buffer, uint32_t length);
QEL_API int32_t notCaseSenComp(const char* first, const char* second);
QEL_API int32_t notCaseSenCompWLen(const char* first, const char* second, int32_t count);
QEL_API char* qelSysStrupr(char* text);
QEL_API uint32_t getSize(const ParmDescriptionByte* description);
QEL_API int32_t loadModuleGetAddr(const char* moduleName, const char* entryName, void** address,
                                  Cmcomp* err);
QEL_API int32_t loadServerGetAddr(void* unused1, void* unused2, void* unused3, void* unused4,
                                  void** address);
QEL_API int32_t CMGetFullPathName(const char* fileName, char* buffer);
QEL_API int32_t isWhiteSpace(int32_t character);
QEL_API int32_t skipWhiteSpace(FILE* stream, int32_t* current);

/* Error messages */
QEL_API int32_t CMGETERROR(const Cmcomp* err, int32_t* size, char* text);

/* Conversion table names */
QEL_API uint32_t getConvTableName(char* name);

/* Local conversion: converts `data`, described by `description` (which starts with
 * DESC_PARM_SIZE), in place in the request's direction with the request's table: through
 * the session's conversion driver when it is bound, otherwise by the library itself.
 * `session` may be null. A table name asking for the default table ("*") is replaced in
 * the request by the default table's name. */
QEL_API int32_t CMCONV(SessionBlock* session, ConvRequest* request, void* data,
                       ParmDescriptionByte* description, Cmcomp* err);

#ifdef __cplusplus
} /* extern "C" */

#include <cstddef>
static_assert(sizeof(Cmcomp) == 732);
static_assert(offsetof(Cmcomp, inserts) == 12);
static_assert(sizeof(DriverEntries) == 7 * sizeof(void*));
static_assert(sizeof(DriverSlot) == 16);
static_assert(offsetof(DriverSlot, entries) == 8);
static_assert(sizeof(DbEntries) == 3 * sizeof(void*));
static_assert(sizeof(DbSlot) == 17);
static_assert(offsetof(DbSlot, tag) == 4 && offsetof(DbSlot, entries) == 9);
static_assert(sizeof(ConvRequest) == 21);
static_assert(offsetof(ConvRequest, word) == 4 && offsetof(ConvRequest, direction) == 8 &&
              offsetof(ConvRequest, tableName) == 12);
static_assert(sizeof(ConvEntries) == 3 * sizeof(void*));
static_assert(offsetof(SessionBlock, defaultTable) == 320);
static_assert(offsetof(SessionBlock, genTables) == 328);
static_assert(offsetof(SessionBlock, initParm) == 336);
static_assert(offsetof(SessionBlock, refCount) == 340);
static_assert(offsetof(SessionBlock, dbConnected) == 344);
static_assert(offsetof(SessionBlock, databases) == 348);
static_assert(offsetof(SessionBlock, convState) == 416);
static_assert(offsetof(SessionBlock, conv) == 424);
static_assert(sizeof(SessionBlock) == 448);
#endif

/* Remote calls, linkage records and parameter descriptions. */
#include "qel40api/linkage.h"
#include "qel40api/parm_description.h"
#include "qel40api/remote_call.h"
#include "qel40api/database.h"
#include "qel40api/ui_conversation.h"

#endif /* QEL40API_H */
