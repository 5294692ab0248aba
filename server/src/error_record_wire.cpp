/*
 * Fills the wire ErrorRecord from a program's Cmcomp or from a server Refusal, replacing any
 * inserts already there.
 */
#include "error_record_wire.h"

#include <algorithm>
#include <cstring>

namespace qel::server {

void fillErrorRecord(const Cmcomp& err, qel::remote::v1::ErrorRecord& out) {
    out.set_return_code(err.returnCode);
    out.set_reason_code(err.reasonCode);
    out.clear_inserts();
    // A program may leave any count: only the inserts that exist are sent.
    const int count = std::clamp<int32_t>(err.insertCount, 0, QEL_INSERT_COUNT);
    for (int i = 0; i < count; ++i)
        out.add_inserts(std::string(err.inserts[i], ::strnlen(err.inserts[i], QEL_INSERT_SIZE)));
}

void fillErrorRecord(const Refusal& refusal, qel::remote::v1::ErrorRecord& out) {
    out.set_return_code(QEL_RC_ERROR);
    out.set_reason_code(refusal.reason);
    out.clear_inserts();
    for (const std::string& insert : refusal.inserts)
        out.add_inserts(insert.substr(0, QEL_INSERT_SIZE - 1));
}

}  // namespace qel::server
