/*
 * Fills an error record: error return code, reason, then inserts cut to QEL_INSERT_SIZE-1
 * characters and NUL-terminated. Inserts beyond QEL_INSERT_COUNT are dropped, and the record is
 * traced.
 */
#include "call_errors.h"

#include <algorithm>
#include <cstring>

namespace qel::api {

int32_t failCall(Cmcomp* err, int32_t reason, std::initializer_list<std::string_view> inserts) {
    err->returnCode = QEL_RC_ERROR;
    err->reasonCode = reason;
    int32_t count = 0;
    for (std::string_view text : inserts) {
        if (count == QEL_INSERT_COUNT) break;
        char* insert = err->inserts[count++];
        const std::size_t length = std::min(text.size(), std::size_t{QEL_INSERT_SIZE - 1});
        std::memcpy(insert, text.data(), length);
        insert[length] = '\0';
    }
    err->insertCount = count;
    traceError(err);
    return QEL_RC_ERROR;
}

}  // namespace qel::api
