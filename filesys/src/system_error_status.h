// The file statuses of failing file calls, for both organisations: one table of the system
// errors the platform file layer reports (Windows numbers) with a column per organisation.
#pragma once

#include <cstdint>

namespace qel::filesys {

enum class Organisation { kSequential, kIndexed };

// 0 -> 0; 5 -> 15; 6 -> 3; 32 -> 18; 33 -> 17; 158 (segment already unlocked) -> 0 for
// indexed files, 2 for sequential ones; 206 (name too long) -> 29 for sequential files, 2
// for indexed ones; anything else -> 2.
std::int16_t statusFromSystemError(int systemError, Organisation organisation) noexcept;

}  // namespace qel::filesys
