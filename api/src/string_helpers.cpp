// The small string and byte helpers the library exports to its own parts and to the
// modules it loads.
#include <cstdio>
#include <cstring>

#include "platform/export.h"
#include "qel40api.h"

namespace {

unsigned char foldUpperToLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

int32_t compareFolded(const char* first, const char* second, int64_t limit) {
    const auto* a = reinterpret_cast<const unsigned char*>(first);
    const auto* b = reinterpret_cast<const unsigned char*>(second);
    for (int64_t i = 0; limit < 0 || i < limit; ++i) {
        const unsigned char ca = foldUpperToLower(a[i]);
        const unsigned char cb = foldUpperToLower(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == '\0') return 0;
    }
    return 0;
}

bool isWordSeparator(int c) {
    return c == ' ' || c == '\n' || c == '\t';
}

}  // namespace

extern "C" {

// Leaves the text as it is: message file names are used in the case they were built in.
QEL_EXPORT void StrLower(char* /*text*/) {}

QEL_EXPORT void EndianSwap(void* buffer, uint32_t length) {
    if (buffer == nullptr || length < 2) return;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (uint32_t low = 0, high = length - 1; low < high; ++low, --high) {
        const unsigned char keep = bytes[low];
        bytes[low] = bytes[high];
        bytes[high] = keep;
    }
}

QEL_EXPORT int32_t notCaseSenComp(const char* first, const char* second) {
    return compareFolded(first, second, -1);
}

QEL_EXPORT int32_t notCaseSenCompWLen(const char* first, const char* second, int32_t count) {
    if (count <= 0) return 0;
    return compareFolded(first, second, count);
}

QEL_EXPORT char* qelSysStrupr(char* text) {
    if (text == nullptr) return text;
    for (char* p = text; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return text;
}

QEL_EXPORT uint32_t getSize(const ParmDescriptionByte* description) {
    // operand of the leading size code: 32-bit little-endian, possibly unaligned
    const ParmDescriptionByte* p = description + 1;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

QEL_EXPORT int32_t isWhiteSpace(int32_t character) {
    return isWordSeparator(character & 0xFF) ? 1 : 0;
}

QEL_EXPORT int32_t skipWhiteSpace(FILE* stream, int32_t* current) {
    while (isWordSeparator(*current) && !std::feof(stream)) *current = std::fgetc(stream);
    return *current;
}

}  // extern "C"
