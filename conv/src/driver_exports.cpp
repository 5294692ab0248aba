// The four exported entries of the conversion driver. Failures inside the driver are
// exceptions; every one of them is caught here and becomes the error record's return
// code, so that no exception leaves the library.
#include <cstdint>
#include <memory>
#include <new>

#include "common/error_fill.h"
#include "conv_state.h"
#include "platform/export.h"
#include "qel40api.h"
#include "qel40api/linkage.h"

namespace qel::conv {
namespace {

ConvState* stateOf(SessionBlock* session) {
    if (!session->convState) session->convState = std::make_unique<ConvState>().release();
    return static_cast<ConvState*>(session->convState);
}

// Reports an error recorded in err: the API trace, and the conversion trace when on.
void reportError(ConvState* state, Cmcomp* err) {
    traceError(err);
    if (state) state->traceErrorLine();
}


// Runs one entry's work and turns every failure into the error record.
template <typename Work>
std::int32_t guarded(ConvState*& state, Cmcomp* err, Work&& work) {
    try {
        work();
    } catch (const ConversionReport::Failure&) {
        reportError(state, err);
    } catch (const std::bad_alloc&) {
        common::fillError(*err, 7025, {});
        reportError(state, err);
    } catch (...) {
        common::fillError(*err, 7135, {"Internal Error", "10000"});
        reportError(state, err);
    }
    return err->returnCode;
}

}  // namespace
}  // namespace qel::conv

using qel::conv::ConvState;

extern "C" {

QEL_EXPORT int32_t convStateResetOnCall(SessionBlock* session, LinkageEntry* entry, Cmcomp* err,
                                        const char* programName);
QEL_EXPORT int32_t convStateDelete(SessionBlock* session);
QEL_EXPORT int32_t qelconv(SessionBlock* session, ConvRequest* request, void* clientData,
                           void* serverData, ParmDescriptionByte* description, Cmcomp* err);

QEL_EXPORT void* InitDriver(void* table) {
    trace(TRACE_INFO, "Initialize conversion driver:  QELCONV.DLL - A7");
    auto* entries = static_cast<ConvEntries*>(table);
    entries->reset = convStateResetOnCall;
    entries->remove = convStateDelete;
    entries->convert = qelconv;
    return table;
}

QEL_EXPORT int32_t convStateResetOnCall(SessionBlock* session, LinkageEntry* entry, Cmcomp* err,
                                        const char* programName) {
    err->returnCode = 0;
    ConvState* state = nullptr;
    return qel::conv::guarded(state, err, [&] {
        state = qel::conv::stateOf(session);
        state->setErrorRecord(err);
        char none[1] = {'\0'};
        state->selectTable(entry ? entry->ConversionTable : none);
        if (state->active()) {
            state->toServer()->resetParameterNumber();
            state->toClient()->resetParameterNumber();
        }
        state->setProgramName(programName);
        state->followProgram();
    });
}

QEL_EXPORT int32_t qelconv(SessionBlock* session, ConvRequest* request, void* clientData,
                           void* serverData, ParmDescriptionByte* description, Cmcomp* err) {
    ConvState* state = nullptr;
    return qel::conv::guarded(state, err, [&] {
        state = qel::conv::stateOf(session);
        state->setErrorRecord(err);
        state->selectTable(request->tableName);
        if (!state->active()) return;
        if (state->programName().empty()) {
            // No remote call was prepared: every parameter is a call of its own.
            state->toServer()->resetParameterNumber();
            state->toClient()->resetParameterNumber();
        }
        auto* client = static_cast<unsigned char*>(clientData);
        auto* server = static_cast<unsigned char*>(serverData);
        switch (request->direction) {
            case QEL_CONV_TO_SERVER:
                state->toServer()->convertParameter(description, client, server);
                break;
            case QEL_CONV_TO_CLIENT:
                state->toClient()->convertParameter(description, client, server);
                break;
            default:
                state->fail(7055, {});
        }
    });
}

QEL_EXPORT int32_t convStateDelete(SessionBlock* session) {
    if (session && session->convState) {
        delete static_cast<ConvState*>(session->convState);
        session->convState = nullptr;
    }
    return 0;
}

}  // extern "C"
