/*
 * True when POVFS_SYNC is set and equals FULL, ignoring letter case, through strcasecmp.
 */
#include "sync_setting.h"

#include <strings.h>

#include <cstdlib>

namespace qel::filesys {

bool durableWritesRequested() noexcept {
    const char* value = std::getenv("POVFS_SYNC");
    return value != nullptr && ::strcasecmp(value, "FULL") == 0;
}

}  // namespace qel::filesys
