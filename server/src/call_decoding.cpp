/*
 * Turns a client's Call message into a DecodedCall, or into a Refusal naming the program and the
 * first problem found. The module and entry names are trimmed of trailing blanks and checked
 * first. Then every parameter's description is checked against its data, and the running total of
 * data bytes against the limit. All of this happens before any buffer is built, so a refused call
 * copies nothing. Each accepted parameter gets its own copy of its description and a data buffer
 * that ends in one extra zero byte.
 */
#include "call_decoding.h"

#include <string_view>

#include "qel40api.h"
#include "qel40api/parm_description.h"
#include "qel_remote/reasons.h"
#include "server_names.h"

namespace qel::server {

namespace {

// Bytes below 0x20 and DEL count as control characters; bytes from 0x80 up, such as parts of UTF-8
// sequences, pass.
bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool hasControl(std::string_view text) {
    for (char c : text)
        if (isControl(c)) return true;
    return false;
}

// Why `module` is not a plain module name, or empty when it is one. The server builds the
// module's path itself, so a name must not lead out of the module directories.
std::string moduleNameProblem(std::string_view module) {
    if (module.empty()) return "the library name is empty";
    if (module.find('/') != std::string_view::npos) return "the library name contains '/'";
    // This comes after the empty case, so front() always has a character; it rejects ".", ".." and
    // hidden names alike.
    if (module.front() == '.') return "the library name starts with '.'";
    if (hasControl(module)) return "the library name contains a control character";
    return {};
}

std::string entryNameProblem(std::string_view entry) {
    if (entry.empty()) return "the entry name is empty";
    if (hasControl(entry)) return "the entry name contains a control character";
    return {};
}

// Why a parameter's description does not fit its data, or empty when it does. No walk of
// the items is offered by the library, so the description is checked for its size code,
// its size and the end code after the size code.
std::string descriptionProblem(std::size_t number, const std::string& description,
                               const std::string& data) {
    // Each problem is prefixed with the 1-based parameter number, e.g. "parameter 3: ".
    const std::string which = "parameter " + std::to_string(number) + ": ";
    if (description.size() < DESC_PARM_SIZE_LENGTH)
        return which + "the description has " + std::to_string(description.size()) +
               " bytes, at least " + std::to_string(DESC_PARM_SIZE_LENGTH) + " are needed";
    // The length check above ensures at least DESC_PARM_SIZE_LENGTH bytes are there when the size
    // item is read through the library's byte type.
    const auto* bytes = reinterpret_cast<const ParmDescriptionByte*>(description.data());
    if (bytes[0] != DESC_PARM_SIZE) return which + "the description does not start with X'F3'";
    const std::uint32_t size = getSize(bytes);
    if (size != data.size())
        return which + "the description gives " + std::to_string(size) + " bytes, the data has " +
               std::to_string(data.size());
    // Only the bytes after the size item are searched, so a byte X'FF' inside the size value is
    // not taken for the end code.
    if (std::string_view(description).substr(DESC_PARM_SIZE_LENGTH).find(
            static_cast<char>(DESC_END)) == std::string_view::npos)
        return which + "the description has no end code X'FF'";
    return {};
}

// The refusal carries the bad-request reason, with the trimmed program name as the first insert
// and the problem as the second.
Refusal malformed(const std::string& program, std::string what) {
    return Refusal{qel::remote::kReasonBadRequest,
                   {std::string(withoutTrailingBlanks(program)), std::move(what)}};
}

}  // namespace

DecodeResult decodeCall(const qel::remote::v1::Call& call, const DecodeLimits& limits) {
    const std::string& program = call.program();
    DecodedCall decoded;
    decoded.module = std::string(withoutTrailingBlanks(call.library()));
    decoded.entry = std::string(withoutTrailingBlanks(call.external_name()));
    if (std::string problem = moduleNameProblem(decoded.module); !problem.empty())
        return malformed(program, std::move(problem));
    if (std::string problem = entryNameProblem(decoded.entry); !problem.empty())
        return malformed(program, std::move(problem));

    // The count is checked before any description, so an overlong call is refused without walking
    // its parameters.
    const auto count = static_cast<std::size_t>(call.parameters_size());
    if (count > limits.maxParameters)
        return malformed(program, std::to_string(count) + " parameters, at most " +
                                      std::to_string(limits.maxParameters) + " are taken");
    // A 64-bit sum cannot wrap over the sizes. The check inside the loop refuses as soon as the
    // sum passes the limit: with a 4 MiB limit, two parameters of 3 MiB fail at the second one.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& parameter = call.parameters(static_cast<int>(i));
        if (std::string problem = descriptionProblem(i + 1, parameter.description(), parameter.data());
            !problem.empty())
            return malformed(program, std::move(problem));
        total += parameter.data().size();
        if (total > limits.maxDataBytes)
            return malformed(program, "the parameters hold more than " +
                                          std::to_string(limits.maxDataBytes) + " bytes");
    }

    // This second pass runs only once every parameter has passed its checks.
    decoded.parameters.reserve(count);
    for (const auto& parameter : call.parameters()) {
        ProgramParameter copy;
        copy.description.assign(parameter.description().begin(), parameter.description().end());
        copy.size = parameter.data().size();
        // Reserving size + 1 lets the appended zero byte fit without a reallocation.
        copy.buffer.reserve(copy.size + 1);
        copy.buffer.assign(parameter.data().begin(), parameter.data().end());
        copy.buffer.push_back(0);
        decoded.parameters.push_back(std::move(copy));
    }
    // The program name is kept as sent, trailing blanks included; only the module and entry names
    // are trimmed.
    decoded.program = program;
    decoded.serverId = call.server_id();
    decoded.commitAfterCall = call.commit_after_call();
    return decoded;
}

}  // namespace qel::server
