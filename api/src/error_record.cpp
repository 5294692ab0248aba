/*
 * Builds and reads the Cmcomp error record. failWith fills it through common::fillError, traces it
 * and returns its return code. succeed clears both codes. insertText and formatCmcomp read the
 * inserts back as text for messages.
 */
#include "error_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qel::api {

std::string_view insertText(const Cmcomp& err, int n) {
    // An n outside 1..QEL_INSERT_COUNT gives an empty view.
    if (n < 1 || n > QEL_INSERT_COUNT) return {};
    const char* text = err.inserts[n - 1];
    return std::string_view(text, ::strnlen(text, QEL_INSERT_SIZE));
}

int32_t failWith(Cmcomp& err, int32_t reason, std::initializer_list<std::string_view> inserts) {
    common::fillError(err, reason, inserts);
    traceError(&err);
    return err.returnCode;
}

int32_t succeed(Cmcomp& err) {
    err.returnCode = QEL_RC_OK;
    err.reasonCode = 0;
    return QEL_RC_OK;
}

std::string formatCmcomp(const Cmcomp& err) {
    char part[64];
    std::string text;
    int first = 1;
    // Reason 7123 gives "QEL7123" followed by inserts from 1 on. Reason 42 gives "REASON CODE: 42,
    // MESSAGE ID: QEL" plus insert 1, then inserts from 2 on.
    if (err.reasonCode >= 7000 && err.reasonCode <= 9999) {
        std::snprintf(part, sizeof part, "QEL%04ld", static_cast<long>(err.reasonCode));
        text = part;
    } else {
        // outside the system's numbers insert 1 carries the message identifier
        std::snprintf(part, sizeof part, "REASON CODE: %ld, MESSAGE ID: QEL",
                      static_cast<long>(err.reasonCode));
        text = part;
        text += insertText(err, 1);
        first = 2;
    }
    const int count = std::min<int32_t>(err.insertCount, QEL_INSERT_COUNT);
    for (int n = first; n <= count; ++n) {
        std::snprintf(part, sizeof part, ", INSERT %d: ", n);
        text += part;
        text += insertText(err, n);
    }
    return text;
}

}  // namespace qel::api
