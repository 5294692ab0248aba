/*
 * Reads the write-back budget from the environment on each call and returns it in bytes rather
 * than megabytes.
 */
#include "indexed/write_back_setting.h"

#include <cstdlib>

namespace qel::filesys::indexed {

std::size_t writeBackBudgetBytes() noexcept {
    std::size_t megabytes = kDefaultWriteBackMegabytes;
    if (const char* value = std::getenv("POVFS_WRITE_BACK_MB"); value != nullptr && *value) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(value, &end, 10);
        // Text after the digits, a leading minus or a count above 1024 keeps the default of 32,
        // which becomes 32 << 20 = 33554432 bytes.
        if (*end == '\0' && value[0] != '-' && n <= 1024) megabytes = n;
    }
    return megabytes << 20;
}

}  // namespace qel::filesys::indexed
