/*
 * Fills the error record of a failed call: fillError sets the return code and reason and stores
 * the inserts through setInsert, counting only those stored.
 */
#include "common/error_fill.h"

#include <algorithm>
#include <cstring>

namespace qel::common {

void setInsert(Cmcomp& err, int n, std::string_view text) noexcept {
    if (n < 1 || n > QEL_INSERT_COUNT) return;
    char* slot = err.inserts[n - 1];
    // A 100-character text keeps 71 characters and its terminator lands at slot[71].
    const std::size_t length = std::min(text.size(), kMaxInsertLength);
    std::memcpy(slot, text.data(), length);
    slot[length] = '\0';
}

void fillError(Cmcomp& err, std::int32_t reason,
               std::initializer_list<std::string_view> inserts) noexcept {
    err.returnCode = QEL_RC_ERROR;
    err.reasonCode = reason;
    int n = 0;
    for (std::string_view text : inserts) {
        if (n == QEL_INSERT_COUNT) break;
        setInsert(err, ++n, text);
    }
    err.insertCount = n;
}

}  // namespace qel::common
