// Text the conversion benchmarks convert: the same pseudo-random bytes in every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Deterministic pseudo-random numbers, so every run converts the same text.
struct Lcg {
    uint32_t state = 12345;
    uint32_t next(uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    }
};

// Printable ASCII: letters, digits, blanks and punctuation.
inline std::vector<unsigned char> asciiText(std::size_t size) {
    static const char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-+*/()=<>?%&'\"";
    Lcg lcg;
    std::vector<unsigned char> text(size);
    for (auto& c : text) c = static_cast<unsigned char>(kChars[lcg.next(sizeof kChars - 1)]);
    return text;
}
