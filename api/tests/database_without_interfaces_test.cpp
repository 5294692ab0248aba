// The database entries in a program that finds no database interface module: the loader's
// failure becomes reason 7530 and nothing is connected.
#include <gtest/gtest.h>

#include "remote_call_support.h"
#include "test_support.h"

namespace {

using qel::test::ScopedTrace;
using qel::test::ScratchDir;
using remote_call_testing::OpenSession;

// Trace level "1" collects lines. Exactly two error-reason lines must appear, the loader's 7060
// before the 7530 that is returned, and the trace must name the module file that was tried. The
// return is 8, with no inserts.
TEST(DatabaseWithoutInterfaces, AMissingModuleIsReportedAs7530AfterTheLoadersLine) {
    ScratchDir scratch;
    ScopedTrace trace("1");
    OpenSession session;
    Cmcomp err{};
    // Preset to -1 so that the expected 0 shows the call wrote the version kind even on failure.
    int16_t kind = -1;
    EXPECT_EQ(CMGetDBVersion(session.get(), &kind, &err), 8);
    EXPECT_EQ(err.reasonCode, 7530);
    EXPECT_EQ(err.insertCount, 0);
    EXPECT_EQ(kind, 0);
    std::vector<std::string> errorLines;
    for (const std::string& line : trace.lines())
        if (line.find("ERROR REASON CODE") != std::string::npos) errorLines.push_back(line);
    ASSERT_EQ(errorLines.size(), 2u);
    EXPECT_NE(errorLines[0].find("ERROR REASON CODE: 7060"), std::string::npos);
    EXPECT_NE(errorLines[1].find("ERROR REASON CODE: 7530"), std::string::npos);
    EXPECT_NE(trace.text().find("libqel40nex.so"), std::string::npos);
}

// No option, ODBC and Oracle all give the same result: 8 with reason 7530, the first database slot
// still QEL_DB_NONE, and dbConnected 0. SCOPED_TRACE tags each failure with its option value.
TEST(DatabaseWithoutInterfaces, ConnectReturnsTheQueryErrorAndConnectsNothing) {
    ScratchDir scratch;
    OpenSession session;
    Cmcomp err{};
    for (int32_t options : {0, int32_t{QEL_CONNECT_ODBC}, int32_t{QEL_CONNECT_ORACLE}}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(CMCONCT(session.get(), &options, "u", "p", "s", 0, 0, "db", 0, &err), 8);
        EXPECT_EQ(err.reasonCode, 7530);
        EXPECT_EQ(session->databases[0].kind, QEL_DB_NONE);
        EXPECT_EQ(session->dbConnected, 0);
    }
}

// A null session gives 7095 from both entries. With a null error record the calls still return 8;
// there is no reason code to check.
TEST(DatabaseWithoutInterfaces, NullSessionAndRecordAreRefused) {
    ScratchDir scratch;
    Cmcomp err{};
    int16_t kind = -1;
    int32_t options = 0;
    EXPECT_EQ(CMGetOracleVersion(nullptr, &kind, &err), 8);
    EXPECT_EQ(err.reasonCode, 7095);
    EXPECT_EQ(CMCONCT(nullptr, &options, "u", "p", "s", 0, 0, "db", 0, &err), 8);
    EXPECT_EQ(err.reasonCode, 7095);
    OpenSession session;
    EXPECT_EQ(CMGetDBVersion(session.get(), &kind, nullptr), 8);
    EXPECT_EQ(CMCONCT(session.get(), &options, "u", "p", "s", 0, 0, "db", 0, nullptr), 8);
}

}  // namespace
