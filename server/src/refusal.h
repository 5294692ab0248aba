// Why the server does not carry out a message: a reason code of wire/include/qel_remote/
// reasons.h and its inserts, sent as a Refused message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::server {

struct Refusal {
    int32_t reason = 0;
    std::vector<std::string> inserts;
};

}  // namespace qel::server
