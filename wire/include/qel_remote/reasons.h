// Reason codes of calls over the network (driver qeltcp, server qelserver). Their texts
// are in the message file (tools/msgfile/QELENU.txt); docs/network.md says when each comes.
#pragma once

#include <cstdint>

namespace qel::remote {

// Client side (qeltcp).
inline constexpr int32_t kReasonUnreachable = 7300;       // %1 target, %2 what gRPC said, %3 status
inline constexpr int32_t kReasonDeadline = 7301;          // %1 program, %2 target, %3 milliseconds
inline constexpr int32_t kReasonUnitLost = 7302;          // %1 target, %2 why
inline constexpr int32_t kReasonRefused = 7303;           // %1 target, %2 program, %3 why
inline constexpr int32_t kReasonBadReply = 7304;          // %1 target, %2 program, %3 what is wrong
inline constexpr int32_t kReasonTlsSettings = 7305;       // %1 variable, %2 file, %3 why
inline constexpr int32_t kReasonNoTarget = 7306;          // %1 program
inline constexpr int32_t kReasonSettings = 7307;          // %1 variable, %2 value
// Server side (qelserver): the reason of a Refused message or of a call's error record.
inline constexpr int32_t kReasonBadRequest = 7310;        // %1 program, %2 what is wrong
inline constexpr int32_t kReasonModuleNotAllowed = 7311;  // %1 module, %2 server id
inline constexpr int32_t kReasonEntryMissing = 7312;      // %1 entry, %2 module
inline constexpr int32_t kReasonWrongServer = 7313;       // %1 server id asked, %2 server id
inline constexpr int32_t kReasonDraining = 7314;          // %1 server id

}  // namespace qel::remote
