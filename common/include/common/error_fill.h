// Filling the error information record (Cmcomp) of a failed call: return code 8, the
// reason and the inserts, each cut to the 71 characters an insert holds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "qel40api.h"

namespace qel::common {

// Longest insert text; the 72nd byte holds the terminator.
inline constexpr std::size_t kMaxInsertLength = QEL_INSERT_SIZE - 1;

// Stores `text` as insert n (1-based), cut to its first 71 characters; other n are ignored.
void setInsert(Cmcomp& err, int n, std::string_view text) noexcept;

// Return code 8, the reason, the first inserts (insert count = how many were stored).
void fillError(Cmcomp& err, std::int32_t reason,
               std::initializer_list<std::string_view> inserts) noexcept;

}  // namespace qel::common
