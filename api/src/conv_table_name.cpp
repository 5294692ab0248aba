// getConvTableName: the default conversion table, from XRARCVT or built from the
// message language.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/export.h"
#include "qel40api.h"

namespace {
constexpr std::size_t kTableNameLength = 8;  // callers pass 9 characters
constexpr std::size_t kLanguageLength = 3;
}  // namespace

extern "C" QEL_EXPORT uint32_t getConvTableName(char* name) {
    // names longer than the caller's buffer are cut to fit
    if (const char* table = std::getenv("XRARCVT"); table != nullptr && *table != '\0') {
        const std::size_t length = std::min(std::strlen(table), kTableNameLength);
        std::memcpy(name, table, length);
        name[length] = '\0';
        return static_cast<uint32_t>(length + 1);
    }
    const char* language = std::getenv("XRARNLS");
    if (language == nullptr || *language == '\0') language = "ENU";
    const std::size_t length = std::min(std::strlen(language), kLanguageLength);
    std::memcpy(name, "TUQCN", 5);
    std::memcpy(name + 5, language, length);
    name[5 + length] = '\0';
    return 0;
}
