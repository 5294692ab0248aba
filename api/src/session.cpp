// Session lifecycle: CMINIT hands out (and shares) session blocks, CMCLOSE closes the
// drivers of the last reference and releases the block.
#include "session.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "error_record.h"
#include "linkage_cache.h"
#include "platform/export.h"
#include "trace_writer.h"

namespace qel::api {

namespace {
bool gDumpData = false;
bool gDumpConv = false;

void initialiseBlock(SessionBlock& block, int32_t initParm) {
    std::memset(&block, 0, sizeof block);
    for (DbSlot& slot : block.databases) {
        slot.kind = QEL_DB_NONE;
        std::memcpy(slot.tag, "R", 2);
        slot.entries = nullptr;
    }
    block.initParm = initParm;
}

// Closes what the last reference of a session holds: conversion state, drivers,
// database tables and linkage caches.
void releaseSession(SessionBlock* session, Cmcomp* callerErr) {
    Cmcomp scratch{};  // drivers always get a record to write into
    Cmcomp* err = callerErr != nullptr ? callerErr : &scratch;
    if (session->convState != nullptr && session->conv.remove != nullptr)
        session->conv.remove(session);
    for (DriverSlot& slot : session->drivers) {
        // only drivers that handed out a handle are closed, but every table goes:
        // a driver whose init failed would otherwise leave its table behind
        if (slot.loaded == 1 && slot.handle != 0 && slot.entries != nullptr &&
            slot.entries->close != nullptr)
            slot.entries->close(slot.handle, err);
        releaseDriverEntries(slot.entries);
        slot.entries = nullptr;
    }
    // the database interfaces are not told; a table stored by a load that then
    // failed (kind still 0) is released as well
    for (DbSlot& slot : session->databases) {
        releaseDbEntries(slot.entries);
        slot.entries = nullptr;
    }
    releaseLinkageTables(*session);
    currentSession() = nullptr;
    std::free(session);
}

}  // namespace

SessionBlock*& currentSession() {
    static SessionBlock* current = nullptr;
    return current;
}

bool dumpDataOn() {
    return gDumpData;
}
bool dumpConvOn() {
    return gDumpConv;
}

DriverEntries* allocateDriverEntries() noexcept {
    return static_cast<DriverEntries*>(std::calloc(1, sizeof(DriverEntries)));
}
void releaseDriverEntries(DriverEntries* entries) noexcept {
    std::free(entries);
}

DbEntries* allocateDbEntries() noexcept {
    return static_cast<DbEntries*>(std::calloc(1, sizeof(DbEntries)));
}
void releaseDbEntries(DbEntries* entries) noexcept {
    std::free(entries);
}

}  // namespace qel::api

using namespace qel::api;

extern "C" {

QEL_EXPORT int32_t CMINIT(SessionBlock** handleOut, Cmcomp* err, int32_t initParm,
                          int32_t* forceNew) {
    traceText(TRACE_ENTRY, "CMINIT");
    traceText(TRACE_INFO, "* QEL40API.DLL Service Level: DY");
    SessionBlock*& current = currentSession();
    SessionBlock* block = current;
    if (block == nullptr || (forceNew != nullptr && *forceNew != 0)) {
        // the C heap, like every record handed across the library's edge
        block = static_cast<SessionBlock*>(std::malloc(sizeof(SessionBlock)));
        if (block == nullptr) return failWith(*err, 7025, {});
        initialiseBlock(*block, initParm);
        current = block;
    }
    *handleOut = block;
    ++block->refCount;
    gDumpData = std::getenv("QEL_DUMP_DATA") != nullptr;
    gDumpConv = std::getenv("QEL_DUMP_CONV") != nullptr;
    succeed(*err);
    traceWithHandle(TRACE_INFO, "Session handle returned: ", block);
    traceText(TRACE_EXIT, "CMINIT");
    return QEL_RC_OK;
}

QEL_EXPORT int32_t CMSetCurrentHandle(SessionBlock* handle, Cmcomp* err) {
    currentSession() = handle;
    if (err != nullptr) std::memset(err, 0, sizeof *err);
    return 0;
}

QEL_EXPORT int32_t CMCLOSE(SessionBlock* handle, Cmcomp* err) {
    traceSessionEntry("CMCLOSE", handle);
    // a null handle or a block already closed to 0 is left alone
    if (handle != nullptr && handle->refCount > 0 && --handle->refCount == 0)
        releaseSession(handle, err);
    if (err != nullptr) succeed(*err);
    traceSessionExit("CMCLOSE", handle);
    return 0;
}

}  // extern "C"
