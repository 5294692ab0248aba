// Turns a system error of a file call into the status a sequential request returns.
#pragma once

#include <cstdint>

namespace qel::filesys {

// 5 -> 15, 6 -> 3, 32 -> 18, 33 -> 17, 158 -> 2, 206 -> 29, anything else -> 2.
std::int16_t sequentialStatusFromSystemError(int systemError) noexcept;

}  // namespace qel::filesys
