/*
 * Fills the caller's error block and builds the text of its inserts from gRPC statuses, server
 * refusals and connection failures, and writes error and information lines to the trace. failWith
 * and copyErrorRecord write a Cmcomp through the common setters; the text builders only return
 * strings, for use as inserts or trace lines.
 */
#include "driver_errors.h"

#include <algorithm>

#include "common/error_fill.h"

namespace qel::tcp {

namespace {

// Names each standard gRPC status code; any other value gives an empty name, which statusCodeText
// then leaves out.
std::string_view statusCodeName(grpc::StatusCode code) {
    switch (code) {
        case grpc::StatusCode::OK: return "OK";
        case grpc::StatusCode::CANCELLED: return "CANCELLED";
        case grpc::StatusCode::UNKNOWN: return "UNKNOWN";
        case grpc::StatusCode::INVALID_ARGUMENT: return "INVALID_ARGUMENT";
        case grpc::StatusCode::DEADLINE_EXCEEDED: return "DEADLINE_EXCEEDED";
        case grpc::StatusCode::NOT_FOUND: return "NOT_FOUND";
        case grpc::StatusCode::ALREADY_EXISTS: return "ALREADY_EXISTS";
        case grpc::StatusCode::PERMISSION_DENIED: return "PERMISSION_DENIED";
        case grpc::StatusCode::RESOURCE_EXHAUSTED: return "RESOURCE_EXHAUSTED";
        case grpc::StatusCode::FAILED_PRECONDITION: return "FAILED_PRECONDITION";
        case grpc::StatusCode::ABORTED: return "ABORTED";
        case grpc::StatusCode::OUT_OF_RANGE: return "OUT_OF_RANGE";
        case grpc::StatusCode::UNIMPLEMENTED: return "UNIMPLEMENTED";
        case grpc::StatusCode::INTERNAL: return "INTERNAL";
        case grpc::StatusCode::UNAVAILABLE: return "UNAVAILABLE";
        case grpc::StatusCode::DATA_LOSS: return "DATA_LOSS";
        case grpc::StatusCode::UNAUTHENTICATED: return "UNAUTHENTICATED";
        default: return "";
    }
}

}  // namespace

// The return code is read back from err after fillError, so the caller returns whatever fillError
// set.
int32_t failWith(Cmcomp& err, int32_t reason, std::initializer_list<std::string_view> inserts) {
    common::fillError(err, reason, inserts);
    traceError(&err);
    return err.returnCode;
}

void copyErrorRecord(const remote::v1::ErrorRecord& record, Cmcomp& err) {
    err.returnCode = record.return_code();
    err.reasonCode = record.reason_code();
    // Server inserts past QEL_INSERT_COUNT are dropped; a record with 3 inserts sets inserts 1 to
    // 3.
    const int count = std::min(record.inserts_size(), static_cast<int>(QEL_INSERT_COUNT));
    // Every slot is written, so inserts left by an earlier error in the same block are cleared to
    // empty; insert numbers start at 1.
    for (int i = 0; i < QEL_INSERT_COUNT; ++i)
        common::setInsert(err, i + 1, i < count ? std::string_view(record.inserts(i)) : "");
    err.insertCount = count;
}

std::string statusCodeText(const grpc::Status& status) {
    const auto code = status.error_code();
    // The number comes first so the text is useful even for a code without a name: status 14 gives
    // "14 UNAVAILABLE", an unnamed 99 gives "99".
    std::string text = std::to_string(static_cast<int>(code));
    const std::string_view name = statusCodeName(code);
    if (!name.empty()) text.append(" ").append(name);
    return text;
}

std::string refusalText(const remote::v1::ErrorRecord& record) {
    std::string text = "reason " + std::to_string(record.reason_code());
    // Inserts follow a colon and then commas, stopping at QEL_INSERT_COUNT like copyErrorRecord; a
    // record without inserts gives only "reason N".
    for (int i = 0; i < record.inserts_size() && i < QEL_INSERT_COUNT; ++i)
        text.append(i == 0 ? ": " : ", ").append(record.inserts(i));
    return text;
}

std::string connectionFailureText(std::string_view message) {
    // Each prefix is removed only when present, and in this order, since the outer failure text
    // comes before the status name.
    const auto dropPrefix = [&](std::string_view prefix) {
        if (message.substr(0, prefix.size()) == prefix) message.remove_prefix(prefix.size());
    };
    dropPrefix("failed to connect to all addresses; last error: ");
    dropPrefix("UNKNOWN: ");
    dropPrefix("UNAVAILABLE: ");
    // The address the target resolved to: "ipv4:1.2.3.4:7510: ", "ipv6:[::1]:7510: ".
    if (message.substr(0, 5) == "ipv4:" || message.substr(0, 5) == "ipv6:" ||
        message.substr(0, 5) == "unix:") {
        // The search starts after the scheme and stops at the first ": ", which ends the address;
        // without one the address stays in the text.
        const std::size_t end = message.find(": ", 5);
        if (end != std::string_view::npos) message.remove_prefix(end + 2);
    }
    return std::string(message);
}

void traceErrorLine(const std::string& text) {
    trace(TRACE_ERROR, text.c_str());
}

void traceInfo(const std::string& text) {
    trace(TRACE_INFO, text.c_str());
}

}  // namespace qel::tcp
