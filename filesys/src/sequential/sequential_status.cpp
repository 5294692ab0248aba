/*
 * Maps a system error through the sequential column of the shared status table.
 */
#include "sequential/sequential_status.h"

#include "system_error_status.h"

namespace qel::filesys {

std::int16_t sequentialStatusFromSystemError(int systemError) noexcept {
    return statusFromSystemError(systemError, Organisation::kSequential);
}

}  // namespace qel::filesys
