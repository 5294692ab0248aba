// A version-2 call where the conversion driver cannot be loaded. This program is built and
// run with a module search path that holds the recording drivers but not the libraries'
// folder, so that libqelconv.so is out of reach as it is on an installation without it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "qel40api.h"
#include "remote_call_support.h"

namespace {

using namespace remote_call_testing;

TEST(WithoutConversionDriver, VersionTwoFailsWith7060AndVersionOneStillWorks) {
    // The search path of this program must really hide the driver.
    ASSERT_EQ(::dlopen("libqelconv.so", RTLD_NOW | RTLD_LOCAL), nullptr);
    ScratchDir scratch;
    RecordingDriver tcp{"qeltcp"};
    OpenSession session;
    Cmcomp err{};
    std::vector<TextParameter> parameters{TextParameter("abc"), TextParameter("de")};
    auto call = [&](LinkageEntry* record) {
        CallParameters p(parameters);
        return CMCALL(session.get(), "PGM1", p.count(), p.data.data(), p.descriptions.data(),
                      record, &err);
    };
    LinkageEntry record = linkageRecord(2, 19);
    EXPECT_EQ(call(&record), 8);
    EXPECT_EQ(err.reasonCode, 7060);
    EXPECT_EQ(std::string(err.inserts[0]), "qelconv");
    EXPECT_EQ(tcp.log(), "");
    LinkageEntry version1 = linkageRecord(1, 19);
    EXPECT_EQ(call(&version1), 0);
}

}  // namespace
