// Filling an error information record the way every failing entry of the remote call
// path does: return code 8, the reason, its inserts cut to fit, and the error trace line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "qel40api.h"

namespace qel::api {

inline constexpr int32_t kReasonNotInLinkageTables = 7000;
inline constexpr int32_t kReasonTableNotOpened = 7015;
inline constexpr int32_t kReasonNoStorage = 7025;
inline constexpr int32_t kReasonDescriptionEnds = 7035;
inline constexpr int32_t kReasonInvalidDescriptionCode = 7040;
inline constexpr int32_t kReasonServerStatus = 7050;
inline constexpr int32_t kReasonNoSizeCode = 7065;
inline constexpr int32_t kReasonTableSyntax = 7075;
inline constexpr int32_t kReasonNoDriver = 7080;
inline constexpr int32_t kReasonNoProgramName = 7085;
inline constexpr int32_t kReasonNoSession = 7095;
inline constexpr int32_t kReasonNoDefaultTable = 7105;

// Sets return code 8, `reason` and the inserts (each cut to 71 characters, at most 10),
// writes the error line and returns 8.
int32_t failCall(Cmcomp* err, int32_t reason, std::initializer_list<std::string_view> inserts);

// Sets return code and reason code to 0; the inserts stay.
inline void clearOutcome(Cmcomp* err) {
    err->returnCode = 0;
    err->reasonCode = 0;
}

}  // namespace qel::api
