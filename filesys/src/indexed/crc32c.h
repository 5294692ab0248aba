// CRC-32C (Castagnoli) of byte strings: the checksum of journal entries. Uses the
// processor's crc32 instruction where there is one.
#pragma once

#include <cstdint>
#include <span>

namespace qel::filesys {

// Continues `crc` (0 to start) over `bytes`.
std::uint32_t crc32c(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept;

}  // namespace qel::filesys
