// The DIRECT driver, loaded by the library like any driver, calling the fixture programs.
#include <gtest/gtest.h>

#include "qel40api.h"
#include "remote_call_support.h"

namespace {

using namespace remote_call_testing;

class ProgramModule : public FixtureModule {
  public:
    // Resets on construction, so each test starts with an empty program log and no steered
    // failures.
    ProgramModule() : FixtureModule("directprogs") { reset(); }
    std::string log() const { return entry<const char* (*)()>("directProgramLog")(); }
    void reset() const { entry<void (*)()>("directProgramReset")(); }
    // Stores a value under a key, which the fixture programs read to decide whether to fail and
    // with which reason code.
    void steer(const char* key, int32_t value) const {
        entry<void (*)(const char*, int32_t)>("directProgramSteer")(key, value);
    }
};

class DirectDriverTest : public ::testing::Test {
  protected:
    // Uses a version 1 record, so the driver calls the program directly without conversion.
    // CallParameters views the fixture's parameters, so the program's changes show up in them
    // after the call.
    int32_t call(const std::string& library, const std::string& extName) {
        LinkageEntry record = linkageRecord(1, QEL_COMTYPE_DIRECT);
        setField(record.Library, library);
        setField(record.ExtName, extName);
        CallParameters p(parameters);
        return CMCALL(session.get(), "PGM1", p.count(), p.data.data(), p.descriptions.data(),
                      &record, &err);
    }
    // Inserts are counted from 1: insert(1) is err.inserts[0].
    std::string insert(int n) const { return err.inserts[n - 1]; }

    ScratchDir scratch;
    ProgramModule programs;
    OpenSession session;
    Cmcomp err{};
    // Lengths 3 and 2; UPPER's log reports the count and the size of the first item only.
    std::vector<TextParameter> parameters{TextParameter("abc"), TextParameter("xy")};
};

TEST_F(DirectDriverTest, CallsTheProgramEntryWithTheParameters) {
    EXPECT_EQ(call("directprogs", "UPPER"), 0);
    EXPECT_EQ(parameters[0].data, "ABC");
    // UPPER changes only the first item.
    EXPECT_EQ(parameters[1].data, "xy");
    EXPECT_EQ(programs.log(), "UPPER count=2 size=3\n");
    // Blank-padded names are the same program.
    EXPECT_EQ(call("directprogs        ", "UPPER     "), 0);
    EXPECT_EQ(programs.log(), "UPPER count=2 size=3\nUPPER count=2 size=3\n");
    EXPECT_EQ(session->drivers[12].loaded, 1);
}

TEST_F(DirectDriverTest, ProgramResultAndErrorReachTheCaller) {
    // A nonzero program result comes back to the caller unchanged.
    EXPECT_EQ(call("directplain", "PLAIN"), 7);
    programs.steer("upperFails", 7410);
    // With upperFails steered, UPPER returns 8 and puts the steered value in the reason code.
    EXPECT_EQ(call("directprogs", "UPPER"), 8);
    EXPECT_EQ(err.reasonCode, 7410);
}

TEST_F(DirectDriverTest, MissingModuleOrEntry) {
    // A module that cannot be loaded gives reason 7060 with the library name and 126 as inserts.
    // An entry missing from a loaded module gives 7045 with the entry, the library and 127.
    EXPECT_EQ(call("nosuchprogrammodule", "UPPER"), 8);
    EXPECT_EQ(err.reasonCode, 7060);
    EXPECT_EQ(insert(1), "nosuchprogrammodule");
    EXPECT_EQ(insert(2), "126");
    EXPECT_EQ(call("directprogs", "NOSUCH"), 8);
    EXPECT_EQ(err.reasonCode, 7045);
    EXPECT_EQ(insert(1), "NOSUCH");
    EXPECT_EQ(insert(2), "directprogs");
    EXPECT_EQ(insert(3), "127");
    // findProgram caches a program only after its entry is found, so a failed lookup leaves
    // nothing behind and this call resolves normally.
    EXPECT_EQ(call("directprogs", "UPPER"), 0);  // the session goes on
}

TEST_F(DirectDriverTest, CommitReachesModulesThatRanInTheUnitOfWork) {
    ASSERT_EQ(call("directprogs", "UPPER"), 0);
    ASSERT_EQ(call("directprogs", "UPPER"), 0);
    ASSERT_EQ(call("directplain", "PLAIN"), 7);
    // Both UPPER calls touch the same directprogs module, so QELCOMMIT runs once for them.
    EXPECT_EQ(CMCOMMIT(session.get(), &err), 0);
    EXPECT_EQ(CMCOMMIT(session.get(), &err), 0);  // nothing ran since: nothing to commit
    EXPECT_EQ(programs.log(), "UPPER count=2 size=3\nUPPER count=2 size=3\nQELCOMMIT\n");
}

TEST_F(DirectDriverTest, FailedCommitRollsTheProgramBack) {
    ASSERT_EQ(call("directprogs", "UPPER"), 0);
    programs.steer("commitFails", 7420);
    // The failed commit returns 8, and the library then rolls back, so QELROLLBACK follows
    // QELCOMMIT in the log.
    EXPECT_EQ(CMCOMMIT(session.get(), &err), 8);
    EXPECT_EQ(err.reasonCode, 7420);
    EXPECT_EQ(programs.log(), "UPPER count=2 size=3\nQELCOMMIT\nQELROLLBACK\n");
}

TEST_F(DirectDriverTest, RollbackReportsTheProgramsFailure) {
    ASSERT_EQ(call("directprogs", "UPPER"), 0);
    programs.steer("rollbackFails", 7430);
    EXPECT_EQ(CMROLLBK(session.get(), &err), 8);
    EXPECT_EQ(err.reasonCode, 7430);
    // The failed rollback still emptied the unit of work, so this rollback calls no module and
    // returns 0.
    EXPECT_EQ(CMROLLBK(session.get(), &err), 0);
    EXPECT_EQ(programs.log(), "UPPER count=2 size=3\nQELROLLBACK\n");
}

// A conversion entry that marks each direction: to the server it upper-cases the text,
// back to the client it writes it with a trailing "<".
int32_t markingConvert(SessionBlock*, ConvRequest* request, void* client, void* server,
                       ParmDescriptionByte* description, Cmcomp* err) {
    // Copies size bytes in the requested direction. Going back to the client it replaces the last
    // byte with '<', and it fails with 8 unless the table is TUQS0420.
    const uint32_t size = getSize(description);
    auto* from = static_cast<char*>(request->direction == QEL_CONV_TO_SERVER ? client : server);
    auto* to = static_cast<char*>(request->direction == QEL_CONV_TO_SERVER ? server : client);
    for (uint32_t i = 0; i < size; ++i) to[i] = from[i];
    if (request->direction == QEL_CONV_TO_CLIENT) to[size - 1] = '<';
    if (std::string(request->tableName) != "TUQS0420") err->returnCode = 8;
    return err->returnCode;
}

// A do-nothing reset entry, installed next to convert as the session's conversion driver.
int32_t resetNothing(SessionBlock*, LinkageEntry*, Cmcomp*, const char*) {
    return 0;
}

TEST_F(DirectDriverTest, VersionTwoCallsSeeConvertedCopies) {
    session->conv.reset = resetNothing;
    session->conv.convert = markingConvert;
    LinkageEntry record = linkageRecord(2, QEL_COMTYPE_DIRECT);
    setField(record.Library, "directprogs");
    setField(record.ExtName, "UPPER");
    setField(record.ConversionTable, "TUQS0420");
    CallParameters p(parameters);
    EXPECT_EQ(CMCALL(session.get(), "PGM1", p.count(), p.data.data(), p.descriptions.data(),
                     &record, &err),
              0);
    // Trace for "abc": it is copied to the server, UPPER makes it "ABC", and the driver copies
    // "ABC" back to the client. The conversion back then sets the last byte to '<', giving "AB<".
    // "xy" passes through unchanged by UPPER and becomes "x<".
    EXPECT_EQ(parameters[0].data, "AB<");
    EXPECT_EQ(parameters[1].data, "x<");
}

// A record of version 2 that names no table: the conversion driver converts nothing, so the
// program must still see the caller's bytes, and the caller its results.
TEST_F(DirectDriverTest, VersionTwoWithoutATableCarriesTheDataBothWays) {
    LinkageEntry record = linkageRecord(2, QEL_COMTYPE_DIRECT);
    setField(record.Library, "directprogs");
    setField(record.ExtName, "UPPER");
    CallParameters p(parameters);
    EXPECT_EQ(CMCALL(session.get(), "PGM1", p.count(), p.data.data(), p.descriptions.data(),
                     &record, &err),
              0)
        << err.reasonCode;
    EXPECT_EQ(parameters[0].data, "ABC");
    EXPECT_EQ(parameters[1].data, "xy");
}

}  // namespace
