// The checks every Call passes before a program runs, and the program buffers built from
// it. Nothing here trusts the client: a description must agree with its data, names must
// be plain module and entry names, and the sizes stay within the server's limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "qel_remote.pb.h"
#include "refusal.h"

namespace qel::server {

struct DecodeLimits {
    std::uint64_t maxDataBytes = 4u << 20;  // all parameters' data together
    std::size_t maxParameters = 255;
};

// One parameter as the program receives it: its own copy of the description and a buffer
// of the data's size plus one zero byte (so text parameters end in NUL, as with DIRECT).
struct ProgramParameter {
    std::vector<unsigned char> description;
    std::vector<unsigned char> buffer;
    std::size_t size = 0;  // of the data, = buffer.size() - 1
};

struct DecodedCall {
    std::string program;
    std::string module;  // trailing blanks dropped
    std::string entry;   // trailing blanks dropped
    std::string serverId;
    bool commitAfterCall = false;
    std::vector<ProgramParameter> parameters;
};

using DecodeResult = std::variant<DecodedCall, Refusal>;

// The checked call, or the refusal (reason 7310, inserts: program, what is wrong).
DecodeResult decodeCall(const qel::remote::v1::Call& call, const DecodeLimits& limits);

}  // namespace qel::server
