// How much memory an indexed file open for writing may use to hold index pages its caches
// evicted (page_write_back.h), read at every open: POVFS_WRITE_BACK_MB, a whole number of
// megabytes from 0 (every evicted page is written at once) to 1024; 32 when unset or not
// such a number.
#pragma once

#include <cstddef>

namespace qel::filesys::indexed {

inline constexpr std::size_t kDefaultWriteBackMegabytes = 32;

std::size_t writeBackBudgetBytes() noexcept;

}  // namespace qel::filesys::indexed
