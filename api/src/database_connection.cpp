// CMCONCT: the sign-on data of a connection (the caller's, or the sign-on exit's when
// QELDBPRMPT is set and no user id was given) handed to the session's database interface.
#include <string.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "call_errors.h"
#include "database_version.h"
#include "platform/export.h"
#include "sign_on.h"
#include "trace_writer.h"

namespace qel::api {

namespace {

constexpr std::size_t kUserIdLength = 8;
constexpr std::size_t kPasswordLength = 8;
constexpr std::size_t kServerNameLength = 18;
constexpr std::size_t kDatabaseNameLength = 18;
constexpr int32_t kSignOnCallerValue = 12;

// The fixed-width fields the connect entry gets: NUL padded, the user id and password
// unterminated when full. Wiped when the call is over: they may hold a password.
struct ConnectFields {
    char userId[kUserIdLength] = {};
    char password[kPasswordLength] = {};
    char database[20] = {};

    ConnectFields() = default;
    ConnectFields(const ConnectFields&) = delete;
    ConnectFields& operator=(const ConnectFields&) = delete;
    ~ConnectFields() { explicit_bzero(this, sizeof *this); }
};

// At most `limit` characters of a C string (null: none), never reading past its NUL.
template <std::size_t Width>
void copyText(char (&to)[Width], const char* from, std::size_t limit) {
    static_assert(Width > 0);
    if (from == nullptr) return;
    std::memcpy(to, from, strnlen(from, limit < Width ? limit : Width));
}

// Whether a C string holds nothing but blanks in its first `width` characters (null and
// empty strings count as blank).
bool blankText(const char* text, std::size_t width) {
    if (text == nullptr) return true;
    for (std::size_t i = 0; i < width && text[i] != '\0'; ++i)
        if (text[i] != ' ') return false;
    return true;
}

// Asks the sign-on exit for the user id and password. Returns 0, or 8 with the reason set
// when the record cannot be allocated or the exit answers no.
int32_t signOnThroughExit(const char* server, ConnectFields& fields, Cmcomp& err) {
    auto* record = static_cast<SignOnRecord*>(std::calloc(1, sizeof(SignOnRecord)));
    if (record == nullptr) return failWith(err, kReasonNoStorage, {});
    record->callerValue = kSignOnCallerValue;
    if (!blankText(server, kServerNameLength)) {
        // the field is blank padded, as the exit's helpers expect it
        std::memset(record->serverName, ' ', kServerNameLength);
        std::memcpy(record->serverName, server, strnlen(server, kServerNameLength));
    }
    const int32_t answer = getUserIDPassWord(record);
    if (answer == 0) {
        // an exit that filled whole fields gives its first 8 characters, no more
        copyText(fields.userId, record->userId, kUserIdLength);
        copyText(fields.password, record->password, kPasswordLength);
    }
    explicit_bzero(record, sizeof *record);
    std::free(record);
    if (answer != 0)
        return failWith(err, kReasonSignOnExitFailed, {signOnExitName(), std::to_string(answer)});
    return QEL_RC_OK;
}

// The version query of the interface the option bits choose; its errors stay in `err`.
void loadChosenInterface(SessionBlock* session, const int32_t* options, Cmcomp* err) {
    const int32_t bits = options != nullptr ? *options : 0;
    int16_t kind = 0;
    if ((bits & QEL_CONNECT_ODBC) != 0)
        CMGetODBCVersion(session, &kind, err);
    else if ((bits & QEL_CONNECT_ORACLE) != 0)
        CMGetOracleVersion(session, &kind, err);
    else
        CMGetDBVersion(session, &kind, err);
}

}  // namespace

}  // namespace qel::api

using namespace qel::api;

extern "C" {

QEL_EXPORT int32_t CMCONCT(SessionBlock* session, int32_t* options, const char* user,
                           const char* password, const char* server, int32_t pass6, int32_t pass7,
                           const char* database, int32_t pass9, Cmcomp* err) {
    traceSessionEntry("CMCONCT", session);
    if (err == nullptr) {
        traceText(TRACE_ERROR, "Cmcomp is not allocated");
        return QEL_RC_ERROR;
    }
    succeed(*err);
    if (session == nullptr) return failWith(*err, kReasonNoSession, {});

    ConnectFields fields;
    copyText(fields.database, database, kDatabaseNameLength);
    qelSysStrupr(fields.database);

    const bool userBlank = blankText(user, kUserIdLength);
    if (userBlank && std::getenv("QELDBPRMPT") != nullptr) {
        if (signOnThroughExit(server, fields, *err) != QEL_RC_OK) {
            traceSessionExit("CMCONCT", session);
            return err->returnCode;
        }
    } else if (!userBlank) {
        copyText(fields.userId, user, kUserIdLength);
        copyText(fields.password, password, kPasswordLength);
    }

    DbSlot& slot = session->databases[0];
    if (slot.kind == QEL_DB_NONE) loadChosenInterface(session, options, err);
    if (slot.kind != QEL_DB_NONE) {
        DbEntries* entries = slot.entries;
        if (entries != nullptr && entries->connect != nullptr)
            entries->connect(session, options, fields.userId, fields.password,
                             server != nullptr ? server : "", pass6, pass7, fields.database, pass9,
                             err, 0);
        session->dbConnected = 1;
    }
    traceSessionExit("CMCONCT", session);
    return err->returnCode;
}

}  // extern "C"
