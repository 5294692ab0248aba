// The checks a Call passes before any program runs.
#include <gtest/gtest.h>

#include "call_decoding.h"
#include "qel_remote/reasons.h"
#include "server_test_support.h"

namespace {

using namespace server_testing;
using qel::server::DecodedCall;
using qel::server::DecodeLimits;
using qel::server::Refusal;

// Decodes with the given limits and returns the refusal. An accepted call records a test failure
// and yields a default Refusal, so the caller's comparisons fail instead of crashing.
Refusal refusalOf(const v1::Call& call, const DecodeLimits& limits = {}) {
    auto result = qel::server::decodeCall(call, limits);
    if (!std::holds_alternative<Refusal>(result)) {
        ADD_FAILURE() << "the call was accepted";
        return {};
    }
    return std::get<Refusal>(result);
}

// Sets description and data verbatim, so a test can make the two disagree.
v1::Parameter rawParameter(const std::string& description, const std::string& data) {
    v1::Parameter parameter;
    parameter.set_description(description);
    parameter.set_data(data);
    return parameter;
}

TEST(CallDecoding, AcceptedCallGivesEachProgramItsOwnBuffersWithAZeroByteAfterTheData) {
    // Library and entry are sent blank-padded, and the decoded names come back with the trailing
    // blanks removed.
    const v1::Call call = callOf("srvprogs   ", "UPPER  ",
                                 {textParameter("abc"), textParameter(""), textParameter("xyz1")});
    auto result = qel::server::decodeCall(call, {});
    ASSERT_TRUE(std::holds_alternative<DecodedCall>(result));
    const DecodedCall& decoded = std::get<DecodedCall>(result);
    EXPECT_EQ(decoded.module, "srvprogs");
    EXPECT_EQ(decoded.entry, "UPPER");
    ASSERT_EQ(decoded.parameters.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& parameter = decoded.parameters[i];
        const std::string& data = call.parameters(static_cast<int>(i)).data();
        ASSERT_EQ(parameter.size, data.size());
        // Each buffer is one byte longer than the data and ends in zero, so a program may read the
        // data as a C string. An empty parameter still gets a one-byte buffer.
        ASSERT_EQ(parameter.buffer.size(), data.size() + 1);
        EXPECT_EQ(std::string(parameter.buffer.begin(), parameter.buffer.end() - 1), data);
        EXPECT_EQ(parameter.buffer.back(), 0);
        EXPECT_EQ(std::string(parameter.description.begin(), parameter.description.end()),
                  call.parameters(static_cast<int>(i)).description());
    }
}

struct MalformedCase {
    const char* name;
    v1::Call call;
    std::string what;  // the second insert
};

TEST(CallDecoding, MalformedCallsAreRefusedSayingWhatIsWrong) {
    const std::string sizeHundred = std::string("\xF3\x64\x00\x00\x00\xFF", 6);
    // For every case the first insert is "PGM1" and the second says what is wrong, as the loop
    // below checks.
    const std::vector<MalformedCase> cases = {
        {"path", callOf("../srvprogs", "UPPER"), "the library name contains '/'"},
        {"absolute", callOf("/lib/x", "UPPER"), "the library name contains '/'"},
        {"dot", callOf(".hidden", "UPPER"), "the library name starts with '.'"},
        {"empty", callOf("    ", "UPPER"), "the library name is empty"},
        {"control", callOf("srv\tprogs", "UPPER"), "the library name contains a control character"},
        {"nul", callOf(std::string("srv\0progs", 9), "UPPER"),
         "the library name contains a control character"},
        {"no entry", callOf("srvprogs", "  "), "the entry name is empty"},
        {"size differs",
         callOf("srvprogs", "UPPER", {textParameter("a"), rawParameter(sizeHundred, "twelve bytes")}),
         "parameter 2: the description gives 100 bytes, the data has 12"},
        {"short", callOf("srvprogs", "UPPER", {rawParameter("\xF3\x01", "a")}),
         "parameter 1: the description has 2 bytes, at least 5 are needed"},
        {"no size code", callOf("srvprogs", "UPPER", {rawParameter(std::string("\xF4\x01\x00\x00\x00\xFF", 6), "a")}),
         "parameter 1: the description does not start with X'F3'"},
        {"no end code", callOf("srvprogs", "UPPER", {rawParameter(std::string("\xF3\x01\x00\x00\x00\x02\x01\x00", 8), "a")}),
         "parameter 1: the description has no end code X'FF'"},
        // The size's own bytes are not taken for the end code.
        {"end code only in the size", callOf("srvprogs", "UPPER", {rawParameter(std::string("\xF3\xFF\x00\x00\x00", 5), std::string(255, 'a'))}),
         "parameter 1: the description has no end code X'FF'"},
    };
    // SCOPED_TRACE tags each failure with the case name, since the same assertions run for every
    // case.
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Refusal refusal = refusalOf(c.call);
        EXPECT_EQ(refusal.reason, qel::remote::kReasonBadRequest);
        EXPECT_EQ(refusal.inserts, (std::vector<std::string>{"PGM1", c.what}));
    }
}

TEST(CallDecoding, LimitsOnCountAndTotalSize) {
    v1::Call many = callOf("srvprogs", "UPPER");
    // 256 parameters exceed the default limit of 255. Removing one brings the count to the limit,
    // which is accepted.
    for (int i = 0; i < 256; ++i) *many.add_parameters() = textParameter("a");
    EXPECT_EQ(refusalOf(many).inserts.at(1), "256 parameters, at most 255 are taken");
    many.mutable_parameters()->RemoveLast();
    EXPECT_TRUE(std::holds_alternative<DecodedCall>(qel::server::decodeCall(many, {})));

    const v1::Call big = callOf("srvprogs", "UPPER",
                                {textParameter(std::string(60, 'a')), textParameter(std::string(41, 'b'))});
    // The first limit caps the total data bytes. 60 + 41 = 101 is refused at 100 and accepted at
    // 101, so a total equal to the limit passes.
    EXPECT_EQ(refusalOf(big, DecodeLimits{100, 255}).inserts.at(1),
              "the parameters hold more than 100 bytes");
    EXPECT_TRUE(std::holds_alternative<DecodedCall>(qel::server::decodeCall(big, DecodeLimits{101, 255})));
}

}  // namespace
