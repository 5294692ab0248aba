// CMGetDBVersion, CMGetOracleVersion and CMGetODBCVersion: the first query of a session
// loads the interface module of its kind; later queries, whichever they are, only report
// the kind that was loaded.
#include "database_version.h"

#include <cstring>
#include <string_view>

#include "call_errors.h"
#include "platform/export.h"
#include "session.h"
#include "trace_writer.h"

namespace qel::api {

namespace {

struct DbInterface {
    std::string_view query;  // the name of the entry and exit lines
    const char* module;
    const char* entry;
    int32_t kind;
    std::string_view loadedLine;
};

constexpr DbInterface kRelational{"CMGetDBVersion", QEL_DB_RELATIONAL_MODULE,
                                  QEL_DB_RELATIONAL_ENTRY, QEL_DB_RELATIONAL,
                                  "Loaded QELNEX NEX Version 2 interface module"};
constexpr DbInterface kOdbc{"CMGetODBCVersion", QEL_DB_ODBC_MODULE, QEL_DB_ODBC_ENTRY, QEL_DB_ODBC,
                            "Loaded ODBCV2 interface module"};
constexpr DbInterface kOracle{"CMGetOracleVersion", QEL_DB_ORACLE_MODULE, QEL_DB_ORACLE_ENTRY,
                              QEL_DB_ORACLE, "Loaded ORACLE interface module"};

// Loads the module into the empty slot and lets it fill the entry table. A table left by
// an earlier attempt whose init failed is reused, so none is lost before CMCLOSE.
void loadInterface(DbSlot& slot, const DbInterface& row, Cmcomp& err) {
    void* init = nullptr;
    bool failed = loadModuleGetAddr(row.module, row.entry, &init, &err) != QEL_RC_OK;
    if (!failed) {
        DbEntries* table = slot.entries;
        if (table != nullptr)
            std::memset(table, 0, sizeof *table);
        else
            table = allocateDbEntries();
        if (table == nullptr) {
            failWith(err, kReasonNoStorage, {});
            return;
        }
        slot.entries = table;
        if (row.kind == QEL_DB_ODBC)
            failed = reinterpret_cast<DbOdbcInitFn>(init)(table, 1) != 0;
        else
            reinterpret_cast<DbInitFn>(init)(table);
    }
    if (failed) {
        // replaces the loader's reason; its own error line stays in the trace
        failWith(err, kReasonNoDatabaseInterface, {});
        return;
    }
    slot.kind = row.kind;
    traceText(TRACE_INFO, row.loadedLine);
}

int32_t queryVersion(const DbInterface& row, SessionBlock* session, int16_t* kind, Cmcomp* err) {
    traceSessionEntry(row.query, session);
    if (err == nullptr) {
        traceText(TRACE_ERROR, "Cmcomp is not allocated");
        return QEL_RC_ERROR;
    }
    succeed(*err);
    if (session == nullptr) return failWith(*err, kReasonNoSession, {});
    DbSlot& slot = session->databases[0];
    if (slot.kind == QEL_DB_NONE) loadInterface(slot, row, *err);
    if (kind != nullptr) *kind = static_cast<int16_t>(slot.kind);
    traceSessionExit(row.query, session);
    return err->returnCode;
}

}  // namespace

int32_t CMGetODBCVersion(SessionBlock* session, int16_t* kind, Cmcomp* err) {
    return queryVersion(kOdbc, session, kind, err);
}

}  // namespace qel::api

using namespace qel::api;

extern "C" {

QEL_EXPORT int32_t CMGetDBVersion(SessionBlock* session, int16_t* kind, Cmcomp* err) {
    return queryVersion(kRelational, session, kind, err);
}

QEL_EXPORT int32_t CMGetOracleVersion(SessionBlock* session, int16_t* kind, Cmcomp* err) {
    return queryVersion(kOracle, session, kind, err);
}

}  // extern "C"
