// Error records on the wire: the library's Cmcomp and the server's refusals as the
// ErrorRecord message (inserts 1..insertCount, each up to its NUL within 72 bytes).
#pragma once

#include "qel40api.h"
#include "qel_remote.pb.h"
#include "refusal.h"

namespace qel::server {

void fillErrorRecord(const Cmcomp& err, qel::remote::v1::ErrorRecord& out);
void fillErrorRecord(const Refusal& refusal, qel::remote::v1::ErrorRecord& out);

}  // namespace qel::server
