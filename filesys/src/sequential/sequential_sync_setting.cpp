/*
 * Reads POVFS_SYNC and is true only when it spells FULL in any letter case; a longer value such as
 * FULLY already fails the length check.
 */
#include "sequential/sequential_sync_setting.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace qel::filesys {

bool fullSyncRequested() noexcept {
    const char* value = std::getenv("POVFS_SYNC");
    if (value == nullptr) return false;
    constexpr std::string_view kFull = "FULL";
    const std::string_view given(value);
    if (given.size() != kFull.size()) return false;
    for (std::size_t i = 0; i < kFull.size(); ++i) {
        // The unsigned char cast keeps toupper defined for bytes above 127.
        if (std::toupper(static_cast<unsigned char>(given[i])) != kFull[i]) return false;
    }
    return true;
}

}  // namespace qel::filesys
