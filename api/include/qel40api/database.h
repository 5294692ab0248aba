/* Database connection and sign-on data: CMCONCT hands a connection request to the database
 * interface module of the session (loaded by the version queries), and asks the sign-on
 * user exit for a user id and password when QELDBPRMPT is set. Include <qel40api.h>, which
 * includes this header. */
#ifndef QEL40API_DATABASE_H
#define QEL40API_DATABASE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Option bits of CMCONCT: which interface module serves the session. Other bits reach the
 * module unread. */
enum { QEL_CONNECT_ODBC = 0x10000, QEL_CONNECT_ORACLE = 0x20000 };

/* The interface modules and their entries: each entry is called with the session's
 * DbEntries table (and, for the ODBC module, the int32 1; its int32 result is 0 on
 * success). */
#define QEL_DB_RELATIONAL_MODULE "qel40nex"
#define QEL_DB_RELATIONAL_ENTRY "InitNEXVeh"
#define QEL_DB_ODBC_MODULE "qelrsxo"
#define QEL_DB_ODBC_ENTRY "GetDbDrv"
#define QEL_DB_ORACLE_MODULE "qelora"
#define QEL_DB_ORACLE_ENTRY "InitOraVeh"

typedef void (*DbInitFn)(DbEntries* table);
typedef int32_t (*DbOdbcInitFn)(DbEntries* table, int32_t version);

/* Sign-on data exchanged with the user exit; the fields follow each other directly. */
#pragma pack(push, 1)
typedef struct SignOnRecord {
    char userId[20];     /* blank or NUL padded; callers use the first 8 characters */
    char password[20];   /* callers use the first 8 characters */
    char serverName[20]; /* the first 18 characters, blank padded */
    int32_t callerValue; /* set by the caller (CMCONCT: 12), passed on to the exit */
    int16_t requestFlag; /* 0: a remembered answer may be returned; else ask the exit */
} SignOnRecord;
#pragma pack(pop)

/* The user exit: the module named by QELUEXIT (default "QELUIDPW") exports this entry. It
 * fills the user id and password of the record; 0 is success. */
#define QEL_SIGNON_EXIT_DEFAULT "QELUIDPW"
#define QEL_SIGNON_EXIT_ENTRY "GetUserIDPassWord"
typedef int16_t (*SignOnExitFn)(SignOnRecord* record, int32_t zero);

/* The kind of interface the session uses (QEL_DB_... of qel40api.h) goes to *kind. */
QEL_API int32_t CMGetDBVersion(SessionBlock* session, int16_t* kind, Cmcomp* err);
QEL_API int32_t CMGetOracleVersion(SessionBlock* session, int16_t* kind, Cmcomp* err);

/* Connects through the session's database interface (loading it as the option bits say).
 * user, password, server and database are C strings (user and server may be null); the
 * three pass-through values reach the module unread. */
QEL_API int32_t CMCONCT(SessionBlock* session, int32_t* options, const char* user,
                        const char* password, const char* server, int32_t pass6, int32_t pass7,
                        const char* database, int32_t pass9, Cmcomp* err);

/* Sign-on data from the user exit, remembered for the process. */
QEL_API int32_t getUserIDPassWord(SignOnRecord* record);
/* 1 when all 18 (server name) or 8 (user id) characters are blanks, else 0. */
QEL_API int16_t isServerNameBlank(const char* name);
QEL_API int16_t isUseridBlank(const char* userId);
/* The 18-character server name without its trailing blanks, NUL-terminated (target: 19). */
QEL_API void trimServerName(const char* source, char* target);

#ifdef __cplusplus
} /* extern "C" */
#include <cstddef>
static_assert(sizeof(SignOnRecord) == 66);
static_assert(offsetof(SignOnRecord, password) == 20 && offsetof(SignOnRecord, serverName) == 40 &&
              offsetof(SignOnRecord, callerValue) == 60 && offsetof(SignOnRecord, requestFlag) == 64);
#endif

#endif /* QEL40API_DATABASE_H */
