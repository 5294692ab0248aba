/*
 * CMCALL checks its arguments and picks a linkage record. A record that binds at generation time
 * is used as given. Otherwise a record built from the caller's fields is filled by
 * CMReadFromLinkTbl. Either way dumpAndCall passes it to callDriver. commitAll and rollbackAll
 * walk the session's driver slots and then its database slots, and the exported CMCOMMIT and
 * CMROLLBK calls reach them through endUnitOfWork, which clears err first.
 */
#include "remote_call.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "call_dump.h"
#include "call_errors.h"
#include "linkage_cache.h"
#include "platform/export.h"
#include "protocol_drivers.h"
#include "session.h"
#include "trace_lines.h"
#include "trace_writer.h"

namespace qel::api {

namespace {

// Every parameter description must begin with this code.
constexpr unsigned char kSizeCode = DESC_PARM_SIZE;

// A slot that is loaded but whose init gave no handle is left out of commit and rollback.
bool isSlotActive(const DriverSlot& slot) {
    return slot.loaded == 1 && slot.handle != 0;
}

// Only the first byte is tested, so a field of blanks counts as set.
template <std::size_t Width>
bool fieldEmpty(const char (&field)[Width]) {
    return field[0] == '\0';
}

// All Width bytes are copied when the source is set; otherwise the target keeps its zeros.
template <std::size_t Width>
void copyFieldWhenSet(char (&to)[Width], const char (&from)[Width]) {
    if (from[0] != '\0') std::memcpy(to, from, Width);
}

// The record the linkage tables fill: the caller's version and the fields it may supply.
LinkageEntry tableBoundRecord(const LinkageEntry* caller) {
    // A null caller gives an all-zero record with version 0.
    LinkageEntry record{};
    if (caller == nullptr) return record;
    record.version = caller->version;
    copyFieldWhenSet(record.LinkageTableName, caller->LinkageTableName);
    copyFieldWhenSet(record.ConversionTable, caller->ConversionTable);
    copyFieldWhenSet(record.Location, caller->Location);
    // The driver data fields are copied whole, set or not, once the version has them.
    if (caller->version >= 2) {
        std::memcpy(record.driverData1, caller->driverData1, sizeof record.driverData1);
        std::memcpy(record.driverData2, caller->driverData2, sizeof record.driverData2);
    }
    if (caller->version >= 3) copyFieldWhenSet(record.providerURL, caller->providerURL);
    return record;
}

// The dumps run only while QEL_DUMP_DATA was set at the last CMINIT; the after-call dump also runs
// when the call failed.
int32_t dumpAndCall(SessionBlock& session, const char* program, int32_t count, void** data,
                    ParmDescriptionByte** descriptions, LinkageEntry* linkage, Cmcomp* err) {
    if (dumpDataOn())
        dumpCallData(program, count, data, descriptions, linkage,
                     "CMCALL - Description and Parameter Data Before Call", DUMP_CALL_BEFORE);
    const int32_t result = callDriver(session, program, count, data, descriptions, linkage, err);
    if (dumpDataOn())
        dumpCallData(program, count, data, descriptions, linkage,
                     "CMCALL - Parameter Data After Call", DUMP_AFTER);
    return result;
}

}  // namespace

// A null record or type 0 goes to the linkage tables. For example, type 9 with an empty ServerId
// goes to the tables, while type 5 binds on the caller's record alone.
bool bindsAtGenerationTime(const LinkageEntry* linkage) {
    if (linkage == nullptr || linkage->Protocol == 0) return false;
    switch (linkage->Protocol) {
        case 9:
        case 13:
        case 14:
        case 16:
        case 17:
        case 18:
            return !fieldEmpty(linkage->Location) && !fieldEmpty(linkage->ServerId);
        default:
            return true;
    }
}

void commitAll(SessionBlock& session, Cmcomp* err, void* extra) {
    trace(TRACE_ENTRY, "COMMIT");
    // err is cleared first so each failure seen below comes from this commit.
    succeed(*err);
    for (DriverSlot& slot : session.drivers) {
        if (!isSlotActive(slot)) continue;
        slot.entries->commit(slot.handle, err);
        // The first failing driver stops the driver commits; later slots are not committed.
        if (err->returnCode != 0) break;
    }
    if (session.dbConnected != 0 && err->returnCode == 0) {
        for (DbSlot& db : session.databases) {
            DbEntries* entries = db.entries;
            if (db.kind != 0 && entries != nullptr && entries->commit != nullptr)
                entries->commit(&session, err, extra);
        }
    }
    // Because err already holds the failure, rollbackAll keeps it and only rolls back.
    if (err->returnCode != 0) rollbackAll(session, err, extra);
    trace(TRACE_EXIT, "COMMIT");
}

void rollbackAll(SessionBlock& session, Cmcomp* err, void* extra) {
    // Each participant reports into scratch so one failure cannot stop the rest from rolling back.
    Cmcomp scratch{};
    auto keepFirstError = [&] {
        // The whole record is copied, and only while err is still clear. For example, slot 2
        // failing with 20 and slot 8 with 30 leaves slot 2's record in err.
        if (scratch.returnCode != 0 && err->returnCode == 0) *err = scratch;
    };
    for (DriverSlot& slot : session.drivers) {
        if (!isSlotActive(slot)) continue;
        scratch.returnCode = 0;
        slot.entries->rollback(slot.handle, &scratch);
        keepFirstError();
    }
    if (session.dbConnected != 0) {
        for (DbSlot& db : session.databases) {
            DbEntries* entries = db.entries;
            if (db.kind == 0 || entries == nullptr || entries->rollback == nullptr) continue;
            scratch.returnCode = 0;
            entries->rollback(&session, &scratch, extra);
            keepFirstError();
        }
    }
}

}  // namespace qel::api

using namespace qel::api;

extern "C" {

// Without an error record nothing can be reported, so only a trace line and QEL_RC_ERROR come
// back.
QEL_EXPORT int32_t CMCALL(SessionBlock* session, const char* program, int32_t count, void** data,
                          ParmDescriptionByte** descriptions, LinkageEntry* linkage, Cmcomp* err) {
    traceSessionEntry("CMCALL", session);
    if (err == nullptr) {
        trace(TRACE_ERROR, "Cmcomp is not allocated");
        return QEL_RC_ERROR;
    }
    succeed(*err);
    if (session == nullptr) return failWith(*err, kReasonNoSession, {});
    if (program == nullptr || program[0] == '\0') return failWith(*err, kReasonNoProgramName, {});
    // A count of 0 or less checks nothing. A failure names the parameter from 1, so the first bad
    // description is reported as "1".
    for (int32_t i = 0; i < count; ++i) {
        if (descriptions == nullptr || descriptions[i] == nullptr ||
            descriptions[i][0] != kSizeCode)
            return failWith(*err, kReasonNoSizeCode, {std::to_string(i + 1)});
    }
    traceLine(TRACE_INFO, "Calling application %s\n", program);

    int32_t result;
    if (bindsAtGenerationTime(linkage)) {
        traceLine(TRACE_INFO, "Generation time binding in effect");
        traceLinkage(linkage);
        result = dumpAndCall(*session, program, count, data, descriptions, linkage, err);
    } else {
        // The table-bound record carries only what the caller may supply; CMReadFromLinkTbl
        // completes it.
        LinkageEntry record = tableBoundRecord(linkage);
        trace(TRACE_ENTRY, "CMReadFromLinkTbl");
        result = CMReadFromLinkTbl(session, program, &record, err);
        trace(TRACE_EXIT, "CMReadFromLinkTbl");
        // The call is made only when the table lookup succeeded.
        if (result == 0) {
            traceLinkage(&record);
            result = dumpAndCall(*session, program, count, data, descriptions, &record, err);
        }
    }

    trace(TRACE_ENTRY, "Read QELLKOPT");
    // Any value of QELLKOPT frees the cached linkage tables after every call, whether it succeeded
    // or not.
    if (std::getenv("QELLKOPT") != nullptr) releaseLinkageTables(*session);
    trace(TRACE_EXIT, "Read QELLKOPT");
    traceSessionExit("CMCALL", session);
    return result;
}

// err must not be null, since succeed writes through it. A null session does nothing and returns
// the cleared return code.
static int32_t endUnitOfWork(SessionBlock* session, Cmcomp* err, void* extra, const char* name,
                             void (*action)(SessionBlock&, Cmcomp*, void*)) {
    traceSessionEntry(name, session);
    succeed(*err);
    if (session != nullptr) action(*session, err, extra);
    traceSessionExit(name, session);
    return err->returnCode;
}

QEL_EXPORT int32_t CMCOMMIT(SessionBlock* session, Cmcomp* err) {
    int32_t scratch;  // handed to the database interface; its content is not set
    return endUnitOfWork(session, err, &scratch, "CMCOMMIT", commitAll);
}

// The 2 variants pass the caller's extra pointer to the database interface instead of a local
// word.
QEL_EXPORT int32_t CMCOMMIT2(SessionBlock* session, Cmcomp* err, void* extra) {
    return endUnitOfWork(session, err, extra, "CMCOMMIT2", commitAll);
}

QEL_EXPORT int32_t CMROLLBK(SessionBlock* session, Cmcomp* err) {
    int32_t scratch;
    return endUnitOfWork(session, err, &scratch, "CMROLLBK", rollbackAll);
}

QEL_EXPORT int32_t CMROLLBK2(SessionBlock* session, Cmcomp* err, void* extra) {
    return endUnitOfWork(session, err, extra, "CMROLLBK2", rollbackAll);
}

}  // extern "C"
