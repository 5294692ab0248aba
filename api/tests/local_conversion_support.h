// Building parameter descriptions and conversion requests for the tests of CMCONV.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qel40api.h"

namespace qel::test {

// A description built code by code; size() must come first.
class DescriptionBuilder {
  public:
    // Writes the size code, then the byte count as four bytes, low byte first.
    DescriptionBuilder& size(uint32_t bytes) {
        put(DESC_PARM_SIZE);
        put32(bytes);
        return *this;
    }
    // Writes the type code, then a two-byte length, low byte first.
    DescriptionBuilder& item(unsigned char type, uint16_t length) {
        put(type);
        put16(length);
        return *this;
    }
    DescriptionBuilder& code(unsigned char c) {
        put(c);
        return *this;
    }
    DescriptionBuilder& inlineBound(uint16_t length) {
        put(DESC_INLINE_BOUND);
        put16(length);
        return *this;
    }
    DescriptionBuilder& structName(const std::string& name) {
        put(DESC_STRUCT_NAME);
        // Pads with NULs or cuts to exactly 18 bytes, so a longer name loses its tail.
        std::string field = name;
        field.resize(18, '\0');
        bytes_.insert(bytes_.end(), field.begin(), field.end());
        return *this;
    }
    DescriptionBuilder& fixedGroup(uint16_t items, uint16_t occurrences) {
        put(DESC_GROUP_FIXED);
        put16(items);
        put16(occurrences);
        return *this;
    }
    // Returns a copy and keeps the builder's own bytes, so a second call would append a second
    // DESC_END.
    std::vector<unsigned char> end() {
        put(DESC_END);
        return bytes_;
    }

  private:
    void put(unsigned char b) { bytes_.push_back(b); }
    // Low byte first: 0x0102 becomes the bytes 02 01.
    void put16(uint16_t v) {
        put(static_cast<unsigned char>(v));
        put(static_cast<unsigned char>(v >> 8));
    }
    void put32(uint32_t v) {
        put16(static_cast<uint16_t>(v));
        put16(static_cast<uint16_t>(v >> 16));
    }
    std::vector<unsigned char> bytes_;
};

inline ConvRequest convRequest(const char* table, int32_t direction) {
    ConvRequest request{};
    std::memcpy(request.tag, "CVOD", 4);
    request.word = 1;
    request.direction = direction;
    // strncpy copies at most 8 bytes and pads a shorter name with NULs, so an 8-character name
    // leaves no NUL in tableName.
    std::strncpy(request.tableName, table, 8);
    return request;
}

// The bytes of a text; a string literal gives all its bytes, NULs inside it included.
inline std::vector<unsigned char> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}
// For a string literal, this exact-match template is chosen over the std::string overload. N - 1
// drops only the final NUL and keeps any inside the literal.
template <std::size_t N>
std::vector<unsigned char> bytesOf(const char (&literal)[N]) {
    return {literal, literal + N - 1};
}

}  // namespace qel::test
