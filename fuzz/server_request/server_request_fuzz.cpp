// Feeds what a client may send as a Call to the program server's request checks
// (decodeCall). The first byte chooses how the rest is read: bit 0 clear, the bytes are a
// serialized Call as it comes off the wire; bit 0 set, a Call is built from raw names,
// descriptions and data (bit 1 set: each description's size is made to agree with its
// data, so the later checks are reached). The second byte picks the size limit. Whatever
// is accepted must hold: the sizes agree, the total stays within the limit, each buffer is
// the data plus one zero byte, and the names are plain.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#include <google/protobuf/stubs/logging.h>

#include "call_decoding.h"
#include "qel_remote/reasons.h"

namespace {

namespace v1 = qel::remote::v1;
using qel::server::DecodedCall;
using qel::server::Refusal;

void require(bool holds) {
    if (!holds) std::abort();
}

v1::Call builtCall(FuzzedDataProvider& input, bool sizesAgree) {
    v1::Call call;
    call.set_program(input.ConsumeRandomLengthString(16));
    call.set_library(input.ConsumeRandomLengthString(16));
    call.set_external_name(input.ConsumeRandomLengthString(16));
    call.set_commit_after_call(input.ConsumeBool());
    const int count = input.ConsumeIntegralInRange(0, 300);
    for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        v1::Parameter& parameter = *call.add_parameters();
        std::string description = input.ConsumeRandomLengthString(64);
        std::string data = input.ConsumeRandomLengthString(256);
        if (sizesAgree && description.size() >= 5) {
            description[0] = static_cast<char>(0xF3);
            for (int b = 0; b < 4; ++b)
                description[1 + b] = static_cast<char>((data.size() >> (8 * b)) & 0xFF);
        }
        parameter.set_description(std::move(description));
        parameter.set_data(std::move(data));
    }
    return call;
}

void checkAccepted(const v1::Call& call, const DecodedCall& decoded,
                   const qel::server::DecodeLimits& limits) {
    require(decoded.parameters.size() == static_cast<std::size_t>(call.parameters_size()));
    require(decoded.parameters.size() <= limits.maxParameters);
    require(!decoded.module.empty() && decoded.module.find('/') == std::string::npos &&
            decoded.module.front() != '.');
    require(!decoded.entry.empty());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < decoded.parameters.size(); ++i) {
        const auto& parameter = decoded.parameters[i];
        const auto& sent = call.parameters(static_cast<int>(i));
        require(parameter.description.size() >= 5 && parameter.description[0] == 0xF3);
        const std::uint32_t declared = parameter.description[1] | parameter.description[2] << 8 |
                                       parameter.description[3] << 16 |
                                       static_cast<std::uint32_t>(parameter.description[4]) << 24;
        require(declared == parameter.size && parameter.size == sent.data().size());
        require(parameter.buffer.size() == parameter.size + 1 && parameter.buffer.back() == 0);
        require(std::memcmp(sent.data().data(), parameter.buffer.data(), parameter.size) == 0);
        total += parameter.size;
    }
    require(total <= limits.maxDataBytes);
}

}  // namespace

// Names that are not UTF-8 make the parse fail, and protobuf would log each of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = bytes[0];
    qel::server::DecodeLimits limits;
    limits.maxDataBytes = static_cast<std::uint64_t>(bytes[1]) * 16;
    v1::Call call;
    if ((mode & 1) == 0) {
        if (!call.ParseFromArray(bytes + 2, static_cast<int>(size - 2))) return 0;
    } else {
        FuzzedDataProvider input(bytes + 2, size - 2);
        call = builtCall(input, (mode & 2) != 0);
    }
    const auto result = qel::server::decodeCall(call, limits);
    if (const auto* refusal = std::get_if<Refusal>(&result)) {
        require(refusal->reason == qel::remote::kReasonBadRequest && refusal->inserts.size() == 2);
    } else {
        checkAccepted(call, std::get<DecodedCall>(result), limits);
    }
    return 0;
}
