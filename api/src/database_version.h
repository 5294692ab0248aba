// The database interface of a session: the version queries load one interface module
// per session and report which kind it is; CMCONCT connects through it.
#pragma once

#include <cstdint>

#include "qel40api.h"

namespace qel::api {

inline constexpr int32_t kReasonNoDatabaseInterface = 7530;  // module, entry or its init failed
inline constexpr int32_t kReasonSignOnExitFailed = 7535;     // the sign-on exit said no

// The ODBC variant of the version queries; only CMCONCT uses it.
int32_t CMGetODBCVersion(SessionBlock* session, int16_t* kind, Cmcomp* err);

}  // namespace qel::api
