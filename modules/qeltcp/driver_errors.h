// The driver's error records: its own reasons 7300-7307 (qel_remote/reasons.h) and the
// server's records copied to the caller.
#pragma once

#include <grpcpp/grpcpp.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "qel40api.h"
#include "qel_remote.pb.h"

namespace qel::tcp {

// Fills `err` (return code 8, the reason, inserts cut to 71 characters), writes its error
// line to the trace and returns 8.
int32_t failWith(Cmcomp& err, int32_t reason, std::initializer_list<std::string_view> inserts);

// The server's error record as the caller's: at most ten inserts of 71 characters.
void copyErrorRecord(const remote::v1::ErrorRecord& record, Cmcomp& err);

// "14 UNAVAILABLE": a status code as the insert of 7300.
std::string statusCodeText(const grpc::Status& status);

// What the server said when it refused: "reason 7311: ordcalc, SRV1".
std::string refusalText(const remote::v1::ErrorRecord& record);

// gRPC's text of why a connection failed, without the parts that repeat what the other
// inserts say, so that the reason itself fits an insert: "failed to connect to all
// addresses; last error: UNKNOWN: ipv4:10.0.0.1:7510: Failed to connect to remote host:
// Connection refused" is "Failed to connect to remote host: Connection refused".
std::string connectionFailureText(std::string_view message);

// Writes one error line to the trace.
void traceErrorLine(const std::string& text);

// Writes one information line to the trace.
void traceInfo(const std::string& text);

}  // namespace qel::tcp
