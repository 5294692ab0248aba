// CMCONV: converts one parameter in place between the local format and a remote one,
// through the session's conversion driver when it is bound, otherwise with the library's
// own table selection (local_tables.h) and walker (local_walker.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "call_dump.h"
#include "call_errors.h"
#include "error_record.h"
#include "local_tables.h"
#include "local_walker.h"
#include "platform/export.h"
#include "session.h"
#include "trace_writer.h"

namespace qel::api {

namespace {

// Exposes CMCONV as a C entry point that converts one described parameter in place. A session with
// a bound conversion state hands the call to its own converter. Otherwise convertLocally picks a
// descriptor: the binary one, or one direction of the selected local table. It then dumps the data
// before and after walkParameter, and reportWalk turns the walk's result into the Cmcomp. The
// shared LocalConversionState holds the current table and the error detail.
constexpr int32_t kReasonBadDirection = 7055;
// Structure names in the error detail are bounded at this width because they need not end in a
// NUL.
constexpr std::size_t kStructNameWidth = 18;

// Turns the walk's result into err; returns err's return code.
int32_t reportWalk(WalkResult result, const TableDescriptor& descriptor,
                   const ConvErrorDetail& detail, const char* table, Cmcomp& err) {
    // Table names are 8-byte fields, so the name is bounded at 8 instead of being read up to a
    // NUL.
    const std::string_view tableName(table, strnlen(table, 8));
    switch (result) {
        case WalkResult::kOk:
            err.returnCode = QEL_RC_OK;
            err.reasonCode = 0;
            err.insertCount = 0;
            return QEL_RC_OK;
        case WalkResult::kInvalidType: {
            char code[8];
            // The invalid type is shown in hex: for example, item type 10 becomes the insert "A".
            std::snprintf(code, sizeof code, "%X", descriptor.itemType);
            return failWith(err, 7040, {code});
        }
        case WalkResult::kNumericCutShort:
            return failWith(err, 7120,
                            {std::to_string(detail.number),
                             std::string_view(detail.structName,
                                              strnlen(detail.structName, kStructNameWidth))});
        case WalkResult::kLayoutFailed:
            return failWith(
                err, 7135,
                {std::string_view(detail.functionName,
                                  strnlen(detail.functionName, sizeof detail.functionName)),
                 std::to_string(detail.functionResult), tableName});
    }
    // Reached only for a result outside the listed cases; it is reported as a layout failure, with
    // the numeric result as its insert.
    return failWith(err, 7135,
                    {"Internal Error", std::to_string(static_cast<int>(result)), tableName});
}

void dumpConversion(const char* table, void* data, ParmDescriptionByte* description,
                    const char* title, int32_t kind) {
    // With dumping off nothing is built; otherwise the single item is wrapped in one-element lists
    // because dumpCallData takes lists.
    if (!dumpConvOn()) return;
    void* dataList[1] = {data};
    ParmDescriptionByte* descriptionList[1] = {description};
    dumpCallData(table, 1, dataList, descriptionList, nullptr, title, kind);
}

int32_t convertLocally(ConvRequest& request, void* data, ParmDescriptionByte* description,
                       Cmcomp& err) {
    LocalConversionState& state = localConversionState();
    TableDescriptor* descriptor = nullptr;
    // The binary descriptor reverses byte order the same way both ways, so it needs no table and
    // request.direction is not checked on this path.
    if (isBinaryName(request.tableName)) {
        descriptor = &binaryDescriptor();
    } else {
        if (isDefaultTableName(request.tableName)) {
            char name[16] = {};  // getConvTableName writes at most 8 characters and a NUL
            getConvTableName(name);
            // The field is zeroed first so a shorter default name leaves none of the old bytes
            // behind; for example, "AB" gives A, B and six zero bytes.
            std::memset(request.tableName, 0, sizeof request.tableName);
            std::memcpy(request.tableName, name, strnlen(name, 8));
        }
        if (isNoConversionName(request.tableName)) {
            err.returnCode = QEL_RC_OK;
            return QEL_RC_OK;
        }
        // selectLocalTable reloads only when the name differs from the current table; when it
        // fails, err is already filled in.
        if (const int32_t rc = selectLocalTable(request.tableName, err); rc != QEL_RC_OK)
            return rc;
        if (request.direction == QEL_CONV_TO_SERVER) {
            descriptor = &state.toRemote;
        } else if (request.direction == QEL_CONV_TO_CLIENT) {
            descriptor = &state.toLocal;
        } else {
            return failWith(err, kReasonBadDirection, {});
        }
    }

    // Any direction other than QEL_CONV_TO_SERVER gets the remote-to-local dump titles, and the
    // binary path can arrive here with any direction.
    const bool toRemote = request.direction == QEL_CONV_TO_SERVER;
    dumpConversion(state.currentTable, data, description,
                   toRemote ? "CMCONV: description and data before conversion, local format"
                            : "CMCONV: description and data before conversion, remote format",
                   DUMP_CONV_BEFORE);
    // The detail is cleared and attached before the walk so that reportWalk sees only failures
    // recorded during this call.
    state.detail = ConvErrorDetail{};
    descriptor->errorDetail = &state.detail;
    const WalkResult result =
        walkParameter(*descriptor, description, static_cast<unsigned char*>(data));
    dumpConversion(state.currentTable, data, description,
                   toRemote ? "CMCONV: data after conversion, remote format"
                            : "CMCONV: data after conversion, local format",
                   DUMP_AFTER);
    return reportWalk(result, *descriptor, state.detail, request.tableName, err);
}

}  // namespace

}  // namespace qel::api

extern "C" QEL_EXPORT int32_t CMCONV(SessionBlock* session, ConvRequest* request, void* data,
                                     ParmDescriptionByte* description, Cmcomp* err) {
    using namespace qel::api;
    traceSessionEntry("CMCONV", session);
    int32_t rc;
    // Without err no reason can be reported, so the caller gets only a trace line and the error
    // code.
    if (err == nullptr) {
        trace(TRACE_ERROR, "Cmcomp is not allocated");
        rc = QEL_RC_ERROR;
    } else if (session != nullptr && session->convState != nullptr) {
        rc = session->conv.convert(session, request, data, data, description, err);
    } else if (request == nullptr || data == nullptr || description == nullptr ||
               description[0] != DESC_PARM_SIZE) {
        // Nothing to convert with: the description must start with its size.
        rc = failWith(*err, kReasonNoSizeCode, {"1"});
    } else {
        // No exception may leave this C entry point; any exception from the local path, such as a
        // failed allocation, is reported as a lack of storage.
        try {
            rc = convertLocally(*request, data, description, *err);
        } catch (...) {
            rc = failWith(*err, kReasonNoStorage, {});
        }
    }
    trace(TRACE_EXIT, "CMCONV");
    return rc;
}
