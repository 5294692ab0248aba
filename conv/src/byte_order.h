// Byte order of binary numbers on the server side. The client is always little-endian;
// an Intel server keeps the bytes, EBCDIC and Unix servers reverse them. One object is
// shared by the two converters of a pair.
#pragma once

#include <cstdint>
#include <cstring>

namespace qel::conv {

class ByteOrder {
  public:
    virtual ~ByteOrder() = default;
    // Writes the 8-byte value at source to target; the two may be the same place.
    virtual void convert8(unsigned char* target, const unsigned char* source) const = 0;
    virtual std::uint32_t convert4(std::uint32_t value) const = 0;
    virtual std::uint16_t convert2(std::uint16_t value) const = 0;
};

class NativeByteOrder final : public ByteOrder {
  public:
    void convert8(unsigned char* target, const unsigned char* source) const override {
        std::memmove(target, source, 8);
    }
    std::uint32_t convert4(std::uint32_t value) const override { return value; }
    std::uint16_t convert2(std::uint16_t value) const override { return value; }
};

class SwappedByteOrder final : public ByteOrder {
  public:
    void convert8(unsigned char* target, const unsigned char* source) const override {
        std::uint64_t value;
        std::memcpy(&value, source, 8);
        value = __builtin_bswap64(value);
        std::memcpy(target, &value, 8);
    }
    std::uint32_t convert4(std::uint32_t value) const override { return __builtin_bswap32(value); }
    std::uint16_t convert2(std::uint16_t value) const override { return __builtin_bswap16(value); }
};

// Copies `length` bytes between areas that may overlap; nothing for an empty item
// (whose pointers the caller may have left null).
inline void copyBytes(unsigned char* target, const unsigned char* source, std::size_t length) {
    if (length != 0) std::memmove(target, source, length);
}

}  // namespace qel::conv
