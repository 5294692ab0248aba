/*
 * Computes CRC-32C either with a 256-entry table built at compile time, one byte a step, or on
 * x86-64 processors reporting SSE4.2 with the crc32 instruction, 8 bytes a step and then single
 * bytes. crc32c inverts the running value around either loop, so its result can be passed back in
 * to continue over more bytes.
 */
#include "indexed/crc32c.h"

#include <array>
#include <cstring>

namespace qel::filesys {

namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78;  // reflected Castagnoli

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Each entry is the remainder of one byte: eight right shifts, folding in the polynomial
        // whenever a 1 bit drops out.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr auto kTable = makeTable();

std::uint32_t crcPortable(std::uint32_t c, const std::uint8_t* p, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) c = kTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t crcHardware(std::uint32_t c,
                                                              const std::uint8_t* p,
                                                              std::size_t n) noexcept {
    std::uint64_t c64 = c;
    while (n >= 8) {
        std::uint64_t word;
        // Copies the word so that p need not be 8-byte aligned.
        std::memcpy(&word, p, 8);
        c64 = __builtin_ia32_crc32di(c64, word);
        p += 8;
        n -= 8;
    }
    c = std::uint32_t(c64);
    while (n--) c = __builtin_ia32_crc32qi(c, *p++);
    return c;
}

bool hasHardwareCrc() noexcept {
    // The processor is asked once, on the first call.
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

}  // namespace

std::uint32_t crc32c(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept {
    std::uint32_t c = ~crc;
#if defined(__x86_64__)
    if (hasHardwareCrc()) return ~crcHardware(c, bytes.data(), bytes.size());
#endif
    return ~crcPortable(c, bytes.data(), bytes.size());
}

}  // namespace qel::filesys
