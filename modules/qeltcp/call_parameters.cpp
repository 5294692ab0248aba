/*
 * Carries a call's parameters to the server and the reply's parameters back into the caller's
 * buffers, optionally through the session's conversion driver. conversionFor decides once per call
 * whether to convert. addParameters appends each parameter's bytes and description to the Call,
 * converting toward the server, and returnParameters converts the reply toward the client.
 * replyMismatch has to pass before returnParameters, which copies each returned parameter at its
 * received size straight into the caller's buffer. Failures are reported through the Cmcomp.
 */
#include "call_parameters.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "description_length.h"
#include "driver_errors.h"

namespace qel::tcp {

namespace {

constexpr int32_t kReasonInvalidDescriptionCode = 7040;
constexpr int32_t kReasonDataMissing = 7066;

// One request serves every parameter of a call in one direction; the table name is copied at its
// full nine bytes.
ConvRequest requestFor(const Conversion& conversion, int32_t direction) {
    ConvRequest request{};
    std::memcpy(request.tag, "CVOD", 4);
    request.word = 1;
    request.direction = direction;
    std::memcpy(request.tableName, conversion.tableName, sizeof request.tableName);
    return request;
}

}  // namespace

// Conversion needs a record of version 2 or more, a session and a loaded convert function. The
// last byte of the name is forced to '\0' so the name ends even when the copied bytes carry no
// terminator.
std::optional<Conversion> conversionFor(const LinkageEntry& record, SessionBlock* session) {
    if (record.version < 2 || session == nullptr || session->conv.convert == nullptr)
        return std::nullopt;
    Conversion conversion{session, {}};
    std::memcpy(conversion.tableName, record.ConversionTable, sizeof conversion.tableName);
    conversion.tableName[sizeof conversion.tableName - 1] = '\0';
    return conversion;
}

// descriptions must hold an entry for each data pointer. The first failure stops the loop and
// leaves the parameters added so far in `call`. A bad description code is reported in hexadecimal,
// and a null data pointer is accepted only for a zero size.
bool addParameters(remote::v1::Call& call, std::span<void* const> data,
                   std::span<ParmDescriptionByte* const> descriptions,
                   const std::optional<Conversion>& conversion, Cmcomp& err) {
    std::optional<ConvRequest> request;
    if (conversion) request = requestFor(*conversion, QEL_CONV_TO_SERVER);
    for (std::size_t i = 0; i < data.size(); ++i) {
        ParmDescriptionByte* description = descriptions[i];
        const auto length = descriptionLength(description);
        if (const auto* invalid = std::get_if<InvalidDescriptionCode>(&length)) {
            char code[8];
            std::snprintf(code, sizeof code, "%x", invalid->code);
            failWith(err, kReasonInvalidDescriptionCode, {code});
            return false;
        }
        const uint32_t size = getSize(description);
        if (data[i] == nullptr && size > 0) {
            failWith(err, kReasonDataMissing, {std::to_string(i + 1)});
            return false;
        }
        remote::v1::Parameter* parameter = call.add_parameters();
        parameter->set_description(description, std::get<std::size_t>(length));
        // A converted copy starts as the client's bytes too: a table that converts nothing
        // (empty name, NONE) leaves them, and bytes no item describes travel as they are.
        std::string& bytes = *parameter->mutable_data();
        bytes.assign(static_cast<const char*>(data[i]), size);
        if (!conversion) continue;
        // The driver reads the client's bytes and writes into the copy. It fails either by
        // returning nonzero or by setting err.returnCode; a nonzero return with no code gets
        // QEL_RC_ERROR so the caller still sees a failure.
        if (conversion->session->conv.convert(conversion->session, &*request, data[i],
                                              bytes.data(), description, &err) != 0 ||
            err.returnCode != 0) {
            if (err.returnCode == 0) err.returnCode = QEL_RC_ERROR;
            return false;
        }
    }
    return true;
}

// The count is checked first, then each size. The first mismatch is named with a 1-based index, as
// in "parameter 2 has 3 bytes, not 4".
std::optional<std::string> replyMismatch(const remote::v1::CallReply& reply,
                                         std::span<ParmDescriptionByte* const> descriptions) {
    if (static_cast<std::size_t>(reply.data_size()) != descriptions.size())
        return std::to_string(reply.data_size()) + " parameters returned for " +
               std::to_string(descriptions.size()) + " sent";
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        const std::size_t size = getSize(descriptions[i]);
        const std::size_t returned = reply.data(static_cast<int>(i)).size();
        if (returned != size)
            return "parameter " + std::to_string(i + 1) + " has " + std::to_string(returned) +
                   " bytes, not " + std::to_string(size);
    }
    return std::nullopt;
}

// Sizes already match the descriptions, so each memcpy fits its buffer. Empty data is skipped, so
// a null buffer of size zero is never touched. With conversion, each client buffer is first filled
// with the server's bytes and then converted into.
bool returnParameters(const remote::v1::CallReply& reply, std::span<void* const> data,
                      std::span<ParmDescriptionByte* const> descriptions,
                      const std::optional<Conversion>& conversion, Cmcomp& err) {
    if (!conversion) {
        for (std::size_t i = 0; i < data.size(); ++i) {
            const std::string& bytes = reply.data(static_cast<int>(i));
            if (!bytes.empty()) std::memcpy(data[i], bytes.data(), bytes.size());
        }
        return true;
    }
    ConvRequest request = requestFor(*conversion, QEL_CONV_TO_CLIENT);
    std::vector<unsigned char> server;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::string& bytes = reply.data(static_cast<int>(i));
        server.assign(bytes.begin(), bytes.end());
        server.push_back(0);  // never an empty buffer
        // As on the way out: what the conversion leaves is the server's bytes.
        if (!bytes.empty()) std::memcpy(data[i], bytes.data(), bytes.size());
        if (conversion->session->conv.convert(conversion->session, &request, data[i],
                                              server.data(), descriptions[i], &err) != 0 ||
            err.returnCode != 0) {
            if (err.returnCode == 0) err.returnCode = QEL_RC_ERROR;
            return false;
        }
    }
    return true;
}

}  // namespace qel::tcp
