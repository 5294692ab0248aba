// Reason codes of the remote call path. Records are filled with failWith (error_record.h).
#pragma once

#include <cstdint>

#include "error_record.h"

namespace qel::api {

inline constexpr int32_t kReasonNotInLinkageTables = 7000;
inline constexpr int32_t kReasonTableNotOpened = 7015;
inline constexpr int32_t kReasonNoStorage = 7025;
inline constexpr int32_t kReasonDescriptionEnds = 7035;
inline constexpr int32_t kReasonInvalidDescriptionCode = 7040;
inline constexpr int32_t kReasonServerStatus = 7050;
inline constexpr int32_t kReasonBlockMismatch = 7052;     // a returned block disagrees with its call
inline constexpr int32_t kReasonBlockArguments = 7053;    // a block cannot be built or read
inline constexpr int32_t kReasonNoSizeCode = 7065;
inline constexpr int32_t kReasonMissingData = 7066;
inline constexpr int32_t kReasonMissingArgument = 7067;
inline constexpr int32_t kReasonTableSyntax = 7075;
inline constexpr int32_t kReasonNoDriver = 7080;
inline constexpr int32_t kReasonNoProgramName = 7085;
inline constexpr int32_t kReasonNoSession = 7095;
inline constexpr int32_t kReasonNoDefaultTable = 7105;

}  // namespace qel::api
