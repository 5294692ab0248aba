// CMCALL, driver dispatch and units of work, against the recording driver modules.
#include <gtest/gtest.h>

#include <filesystem>

#include "qel40api.h"
#include "remote_call_support.h"
#include "session.h"
#include "trace_writer.h"

namespace {

using namespace remote_call_testing;

// Each test gets its own scratch folder, unset QELLINKTBL and QELLKOPT, freshly reset recording
// drivers for qeltcp, qelmidr and qelipc, a new session, and the text parameters "abc" and "de".
// Member order matters: the drivers are reset before the session opens, and the session closes
// before the environment variables are restored.
class RemoteCallTest : public ::testing::Test {
  protected:
    // The default table of the test, named by QELLINKTBL.
    void useDefaultTable(const std::string& text) {
        // Rewritten on each use so a test can replace the table, and then named through
        // QELLINKTBL.
        writeFile(scratch.path() / "default.lnk", text);
        linkTable.set((scratch.path() / "default.lnk").string());
    }

    int32_t call(const char* program, LinkageEntry* record) {
        // The pointer arrays are rebuilt on every call, so a change a test makes to parameters is
        // seen by the next call.
        CallParameters p(parameters);
        return CMCALL(session.get(), program, p.count(), p.data.data(), p.descriptions.data(),
                      record, &err);
    }

    // A record that binds the call by itself.
    static LinkageEntry bound(int32_t protocol) {
        LinkageEntry record = linkageRecord(1, protocol);
        setField(record.Location, "node1");
        setField(record.ServerId, "server1");
        return record;
    }

    // Inserts are numbered from 1, as in the messages, so insert(1) is inserts[0].
    std::string insert(int n) const { return err.inserts[n - 1]; }

    ScratchDir scratch;
    // std::nullopt leaves the variable unset for the test's lifetime; set() changes it later.
    ScopedEnv linkTable{"QELLINKTBL", std::nullopt};
    ScopedEnv emptyCaches{"QELLKOPT", std::nullopt};
    RecordingDriver tcp{"qeltcp"};
    RecordingDriver midr{"qelmidr"};
    RecordingDriver ipc{"qelipc"};
    OpenSession session;
    Cmcomp err{};
    std::vector<TextParameter> parameters{TextParameter("abc"), TextParameter("de")};
};

TEST_F(RemoteCallTest, RejectsCallsWithoutRecordSessionOrProgram) {
    LinkageEntry record = bound(19);
    CallParameters p(parameters);
    // Without an error block the call still fails with 8.
    EXPECT_EQ(CMCALL(session.get(), "PGM1", p.count(), p.data.data(), p.descriptions.data(),
                     &record, nullptr),
              8);
    struct Case {
        SessionBlock* session;
        const char* program;
        int32_t reason;
    };
    // A null session gives 7095, and a null or empty program name gives 7085; none of these errors
    // carries inserts.
    for (const Case& c : {Case{nullptr, "PGM1", 7095}, Case{session.get(), nullptr, 7085},
                          Case{session.get(), "", 7085}}) {
        err = {};
        EXPECT_EQ(CMCALL(c.session, c.program, p.count(), p.data.data(), p.descriptions.data(),
                         &record, &err),
                  8);
        EXPECT_EQ(err.returnCode, 8);
        EXPECT_EQ(err.reasonCode, c.reason);
        EXPECT_EQ(err.insertCount, 0);
    }
    // None of the rejected calls reached the driver.
    EXPECT_EQ(tcp.log(), "");
}

TEST_F(RemoteCallTest, DescriptionWithoutSizeCodeFailsBeforeAnythingIsLoaded) {
    parameters.emplace_back("fgh");
    // Breaking the second parameter's size code gives insert "2", its position counted from 1.
    parameters[1].description[0] = 0x01;
    LinkageEntry record = bound(19);
    EXPECT_EQ(call("PGM1", &record), 8);
    EXPECT_EQ(err.reasonCode, 7065);
    EXPECT_EQ(err.insertCount, 1);
    EXPECT_EQ(insert(1), "2");
    EXPECT_EQ(tcp.log(), "");
    // Slot 8 is the one protocol 19 loads in the other tests; it stays unloaded because the
    // description check runs first.
    EXPECT_EQ(session->drivers[8].loaded, 0);
}

TEST_F(RemoteCallTest, CountOfZeroChecksNoDescription) {
    LinkageEntry record = bound(19);
    // With a count of zero, the null data and description arrays are never read, and the call
    // still reaches the driver once.
    EXPECT_EQ(CMCALL(session.get(), "PGM1", 0, nullptr, nullptr, &record, &err), 0);
    EXPECT_EQ(tcp.lines("CMDV_CALL").size(), 1u);
}

TEST_F(RemoteCallTest, CallerRecordBindsWhenItsTypeNeedsNoLocation) {
    LinkageEntry record = linkageRecord(1, 19);  // TCPIP needs neither location nor server
    EXPECT_EQ(call("PGM1", &record), 0);
    const auto calls = tcp.lines("CMDV_CALL");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("program=PGM1 count=2"), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("protocol=19"), std::string::npos) << calls[0];

    // DCE needs a server id: without it the linkage tables are asked, and there is none.
    LinkageEntry dce = linkageRecord(1, 13);
    setField(dce.Location, "node1");
    EXPECT_EQ(call("PGM1", &dce), 8);
    // 7105 is reported when no table entry binds the program.
    EXPECT_EQ(err.reasonCode, 7105);
}

TEST_F(RemoteCallTest, TableBoundCallKeepsProgramSuppliedTableAndLeavesCallerRecordAlone) {
    // The table supplies TCPIP, server SRV1 and conversion table XRACONVT. The record's own
    // TUQS0420 takes precedence, and library and external name both become the program name.
    useDefaultTable(":calllink applname=PGM1 remotecomtype=TCPIP contable=XRACONVT serverid=SRV1.");
    LinkageEntry record = linkageRecord(1, 0);
    setField(record.ConversionTable, "TUQS0420");
    const LinkageEntry before = record;
    EXPECT_EQ(call("PGM1", &record), 0);
    const auto calls = tcp.lines("CMDV_CALL");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("protocol=19 version=1 apptype=0 contable=TUQS0420 location= "
                            "serverid=SRV1 library=PGM1 extname=PGM1"),
              std::string::npos)
        << calls[0];
    // The bound values reach only the driver; the caller's record is byte for byte as it was.
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    // A version 1 record loads no conversion driver.
    EXPECT_EQ(session->conv.convert, nullptr);
}

TEST_F(RemoteCallTest, DriverIsLoadedAndInitialisedOncePerSession) {
    LinkageEntry tcpip = linkageRecord(1, 19);
    // Type 5 goes to the same qeltcp driver as 19, so the second call finds it already loaded and
    // initialised.
    LinkageEntry type5 = linkageRecord(1, 5);
    EXPECT_EQ(call("PGM1", &tcpip), 0);
    EXPECT_EQ(call("PGM2", &type5), 0);
    EXPECT_EQ(tcp.lines("InitDriver").size(), 1u);
    EXPECT_EQ(tcp.lines("CMDV_INIT").size(), 1u);
    EXPECT_EQ(tcp.lines("CMDV_CALL").size(), 2u);
    // Slot 8 holds qeltcp, marked loaded, with its entry table kept for later calls.
    EXPECT_EQ(session->drivers[8].loaded, 1);
    EXPECT_NE(session->drivers[8].entries, nullptr);
}

TEST_F(RemoteCallTest, CommunicationTypesWithoutDriverFailWithTheirNumber) {
    // Each of these types, including out-of-range and negative values, has no driver and is
    // reported with its own number as the insert.
    for (int32_t type : {16, 17, 18, 21, 6, 12, 25, 1000, -3}) {
        err = {};
        LinkageEntry record = bound(type);
        EXPECT_EQ(call("PGM1", &record), 8) << type;
        EXPECT_EQ(err.reasonCode, 7080) << type;
        EXPECT_EQ(err.insertCount, 1);
        EXPECT_EQ(insert(1), std::to_string(type));
    }
    // Type 0 comes from a table entry without remotecomtype, or with an unknown one.
    useDefaultTable(":calllink applname=PGM0. :calllink applname=PGMX remotecomtype=FOO.");
    for (const char* program : {"PGM0", "PGMX"}) {
        LinkageEntry record = linkageRecord(1, 0);
        EXPECT_EQ(call(program, &record), 8);
        EXPECT_EQ(err.reasonCode, 7080);
        EXPECT_EQ(insert(1), "0");
    }
}

TEST_F(RemoteCallTest, FailedInitEndsTheCallAndIsNotRepeated) {
    // The steered value is passed through as the call's reason.
    tcp.steer("initFails", 7777);
    LinkageEntry record = linkageRecord(1, 19);
    EXPECT_EQ(call("PGM1", &record), 8);
    EXPECT_EQ(err.reasonCode, 7777);
    // The failed init still leaves the slot loaded, so the next call neither loads nor initialises
    // again: one CMDV_INIT is logged, and the driver handles only the second call.
    EXPECT_EQ(session->drivers[8].loaded, 1);
    tcp.steer("initFails", 0);
    EXPECT_EQ(call("PGM1", &record), 0);
    EXPECT_EQ(tcp.lines("CMDV_INIT").size(), 1u);
    EXPECT_EQ(tcp.lines("CMDV_CALL").size(), 1u);
}

TEST_F(RemoteCallTest, MissingDriverModuleIsTriedAgainOnTheNextCall) {
    LinkageEntry record = linkageRecord(1, 15);  // qelcgi, which is not there
    for (int attempt = 0; attempt < 2; ++attempt) {
        err = {};
        EXPECT_EQ(call("PGM1", &record), 8);
        EXPECT_EQ(err.reasonCode, 7060);
        EXPECT_EQ(insert(1), "qelcgi");
        EXPECT_EQ(insert(2), "126");
        // Slot 7 stays unloaded after each failure, so the second call tries the load again and
        // fails the same way.
        EXPECT_EQ(session->drivers[7].loaded, 0);
    }
    // The session still serves other drivers.
    LinkageEntry tcpip = linkageRecord(1, 19);
    EXPECT_EQ(call("PGM1", &tcpip), 0);
}

TEST_F(RemoteCallTest, DriverModuleWithoutInitDriverFailsWith7045) {
    LinkageEntry record = linkageRecord(1, 11);  // qelyrd lacks InitDriver
    EXPECT_EQ(call("PGM1", &record), 8);
    EXPECT_EQ(err.reasonCode, 7045);
    // The inserts are the missing entry, the module and the system error number.
    ASSERT_EQ(err.insertCount, 3);
    EXPECT_EQ(insert(1), "InitDriver");
    EXPECT_EQ(insert(2), "qelyrd");
    EXPECT_EQ(insert(3), "127");
    // As with a missing module, the slot is left unloaded.
    EXPECT_EQ(session->drivers[4].loaded, 0);
}

// The conversion driver's entries as its InitDriver leaves them in the session: with the
// convert entry present the dispatch loads nothing and resets the state before each call.
struct ConversionLog {
    // Static so that the plain function pointers stored in the session can reach this state; each
    // test clears it first.
    static inline std::vector<std::string> resets;
    static inline int32_t resetResult = 0;
    // Records the program and conversion table it sees. When resetResult is nonzero, it fills the
    // error block as a failing driver would.
    static int32_t reset(SessionBlock*, LinkageEntry* linkage, Cmcomp* err, const char* program) {
        resets.push_back(std::string(program) + " table=" + linkage->ConversionTable);
        if (resetResult != 0) {
            err->returnCode = 8;
            err->reasonCode = 7125;
        }
        return resetResult;
    }
    static int32_t convert(SessionBlock*, ConvRequest*, void*, void*, ParmDescriptionByte*,
                           Cmcomp*) {
        return 0;
    }
};

TEST_F(RemoteCallTest, VersionTwoResetsTheConversionStateBeforeEveryCall) {
    // Cleared because the static state outlives earlier tests.
    ConversionLog::resets.clear();
    ConversionLog::resetResult = 0;
    session->conv.reset = ConversionLog::reset;
    session->conv.convert = ConversionLog::convert;
    LinkageEntry record = linkageRecord(2, 19);
    setField(record.ConversionTable, "TUQS0420");
    EXPECT_EQ(call("PGM1", &record), 0);
    EXPECT_EQ(call("PGM2", &record), 0);
    LinkageEntry version1 = linkageRecord(1, 19);
    // A version 1 record does not reset the conversion state, so only PGM1 and PGM2 appear.
    EXPECT_EQ(call("PGM3", &version1), 0);
    EXPECT_EQ(ConversionLog::resets,
              (std::vector<std::string>{"PGM1 table=TUQS0420", "PGM2 table=TUQS0420"}));
    EXPECT_EQ(tcp.lines("CMDV_CALL").size(), 3u);

    ConversionLog::resetResult = 8;
    // A failing reset ends the call with its own reason.
    EXPECT_EQ(call("PGM4", &record), 8);
    EXPECT_EQ(err.reasonCode, 7125);
    EXPECT_EQ(tcp.lines("CMDV_CALL").size(), 3u);  // the driver never saw the call
}

TEST_F(RemoteCallTest, VersionTwoLoadsTheConversionDriverOncePerSession) {
    // Skipped where libqelconv.so is not in the library folder.
    if (!std::filesystem::exists(std::string(QEL_LIBRARY_DIR) + "/libqelconv.so"))
        GTEST_SKIP() << "the conversion driver is not built here";
    LinkageEntry record = linkageRecord(2, 19);
    EXPECT_EQ(call("PGM1", &record), 0) << err.reasonCode;
    ASSERT_NE(session->conv.convert, nullptr);
    // Copied so the second call can be checked to reuse the same convert entry instead of loading
    // again.
    const ConvEntries first = session->conv;
    EXPECT_EQ(call("PGM2", &record), 0) << err.reasonCode;
    EXPECT_EQ(session->conv.convert, first.convert);
    EXPECT_EQ(tcp.lines("CMDV_CALL").size(), 2u);
}

TEST_F(RemoteCallTest, DriverResultAndRecordReachTheCaller) {
    // The driver's failure reaches the caller's block with the driver's own reason.
    tcp.steer("callFails", 7400);
    LinkageEntry record = linkageRecord(1, 19);
    EXPECT_EQ(call("PGM1", &record), 8);
    EXPECT_EQ(err.returnCode, 8);
    EXPECT_EQ(err.reasonCode, 7400);
}

TEST_F(RemoteCallTest, LinkageCachesAreEmptiedAfterEachCallOnlyWithQellkopt) {
    // Reads the serverid= value of the last logged call, up to the next space.
    auto serverSeen = [&] {
        const auto calls = tcp.lines("CMDV_CALL");
        const std::string& last = calls.back();
        const auto at = last.find("serverid=");
        return last.substr(at + 9, last.find(' ', at) - at - 9);
    };
    const std::string table = ":calllink applname=PGM1 remotecomtype=TCPIP serverid=";
    for (bool emptied : {false, true}) {
        // An empty QELLKOPT turns emptying on, while an unset one keeps the caches, so the second
        // table is read only when emptying is on.
        emptyCaches.set(emptied ? std::optional<std::string>("") : std::nullopt);
        useDefaultTable(table + "FIRST.");
        LinkageEntry record = linkageRecord(1, 0);
        ASSERT_EQ(call("PGM1", &record), 0);
        EXPECT_EQ(serverSeen(), "FIRST");
        useDefaultTable(table + "SECOND.");
        ASSERT_EQ(call("PGM1", &record), 0);
        EXPECT_EQ(serverSeen(), emptied ? "SECOND" : "FIRST");
        // The session's default table pointer is null after the call exactly when the caches are
        // emptied.
        EXPECT_EQ(session->defaultTable == nullptr, emptied);
    }
}

TEST_F(RemoteCallTest, FailedCommitStopsCommittingAndRollsEveryDriverBack) {
    // Protocol 9 loads qelmidr and 19 loads qeltcp; both drivers take part in a call before the
    // commit.
    LinkageEntry midrRecord = bound(9);
    LinkageEntry tcpRecord = linkageRecord(1, 19);
    ASSERT_EQ(call("PGM1", &midrRecord), 0);
    ASSERT_EQ(call("PGM1", &tcpRecord), 0);
    midr.steer("commitFails", 7301);
    // qelmidr is asked to commit and fails, so qeltcp is never asked to commit. Both drivers are
    // still rolled back, qelmidr after its failed commit.
    EXPECT_EQ(CMCOMMIT(session.get(), &err), 8);
    EXPECT_EQ(err.reasonCode, 7301);
    EXPECT_EQ(midr.lines("CMDV_COMMIT").size(), 1u);
    EXPECT_EQ(midr.lines("CMDV_ROLLBACK").size(), 1u);
    EXPECT_EQ(tcp.lines("CMDV_COMMIT").size(), 0u);
    EXPECT_EQ(tcp.lines("CMDV_ROLLBACK").size(), 1u);
    const auto log = midr.log();
    EXPECT_LT(log.find("CMDV_COMMIT"), log.find("CMDV_ROLLBACK"));
}

TEST_F(RemoteCallTest, RollbackReachesEveryDriverAndReportsTheFirstFailure) {
    LinkageEntry midrRecord = bound(9);
    LinkageEntry tcpRecord = linkageRecord(1, 19);
    LinkageEntry ipcRecord = linkageRecord(1, 22);
    for (LinkageEntry* record : {&midrRecord, &tcpRecord, &ipcRecord})
        ASSERT_EQ(call("PGM1", record), 0);
    tcp.steer("rollbackFails", 7302);
    ipc.steer("rollbackFails", 7303);
    // The unary plus turns each captureless lambda into a plain function pointer, so both can
    // share one initializer list.
    for (auto rollback : {+[](SessionBlock*s, Cmcomp*e) { return CMROLLBK(s, e); },
                          +[](SessionBlock*s, Cmcomp*e) { return CMROLLBK2(s, e, nullptr); }}) {
        err = {};
        EXPECT_EQ(rollback(session.get(), &err), 8);
        // Both qeltcp and qelipc fail, and the reason reported is qeltcp's 7302.
        EXPECT_EQ(err.reasonCode, 7302);
    }
    // Two rollbacks give two log lines for each driver, so a failing driver does not stop the
    // rest.
    for (const RecordingDriver* driver : {&midr, &tcp, &ipc})
        EXPECT_EQ(driver->lines("CMDV_ROLLBACK").size(), 2u);
}

TEST_F(RemoteCallTest, UnitOfWorkSkipsDriversWithoutHandle) {
    // With handle 0 reported, the driver is left out of commit and rollback.
    tcp.steer("handle", 0);
    LinkageEntry record = linkageRecord(1, 19);
    ASSERT_EQ(call("PGM1", &record), 0);
    // The block is seeded with an error to show that a commit with no driver taking part resets it
    // to success.
    err.returnCode = 8;
    err.reasonCode = 7000;
    EXPECT_EQ(CMCOMMIT(session.get(), &err), 0);
    EXPECT_EQ(err.reasonCode, 0);
    EXPECT_EQ(CMROLLBK(session.get(), &err), 0);
    EXPECT_TRUE(tcp.lines("CMDV_COMMIT").empty());
    EXPECT_TRUE(tcp.lines("CMDV_ROLLBACK").empty());
}

// A database interface as CMCONCT leaves it in the session: commit and rollback go to it
// after the drivers, with the caller's extra pointer.
struct DatabaseLog {
    static inline std::vector<std::string> calls;
    static inline void* extraSeen = nullptr;
    static inline int32_t commitReason = 0;
    static void commit(SessionBlock*, Cmcomp* err, void* extra) {
        calls.push_back("commit");
        extraSeen = extra;
        if (commitReason != 0) {
            err->returnCode = 8;
            err->reasonCode = commitReason;
        }
    }
    static void rollback(SessionBlock*, Cmcomp*, void* extra) {
        calls.push_back("rollback");
        extraSeen = extra;
    }
};

TEST_F(RemoteCallTest, ConnectedDatabaseTakesPartInTheUnitOfWork) {
    DatabaseLog::calls.clear();
    DatabaseLog::commitReason = 0;
    // Allocated through the library; the test fills in only the commit and rollback entries.
    DbEntries* entries = qel::api::allocateDbEntries();
    ASSERT_NE(entries, nullptr);
    entries->commit = DatabaseLog::commit;
    entries->rollback = DatabaseLog::rollback;
    session->databases[0].kind = QEL_DB_RELATIONAL;
    session->databases[0].entries = entries;
    session->dbConnected = 1;
    LinkageEntry record = linkageRecord(1, 19);
    ASSERT_EQ(call("PGM1", &record), 0);

    int extra = 0;
    // CMCOMMIT2 passes its third argument on to the database commit unchanged.
    EXPECT_EQ(CMCOMMIT2(session.get(), &err, &extra), 0);
    EXPECT_EQ(DatabaseLog::extraSeen, &extra);
    DatabaseLog::commitReason = 7531;
    // A failing database commit leads to a rollback of both the database and the driver: the
    // database log ends commit, commit, rollback, and qeltcp shows one rollback after its two
    // commits.
    EXPECT_EQ(CMCOMMIT2(session.get(), &err, &extra), 8);
    EXPECT_EQ(err.reasonCode, 7531);
    EXPECT_EQ(DatabaseLog::calls, (std::vector<std::string>{"commit", "commit", "rollback"}));
    EXPECT_EQ(tcp.lines("CMDV_COMMIT").size(), 2u);
    EXPECT_EQ(tcp.lines("CMDV_ROLLBACK").size(), 1u);
}

// The trace texts of a test, without their prefixes.
class TracedRemoteCallTest : public RemoteCallTest {
  protected:
    // Trace settings are forgotten before and after each test, so the QELTROPT and QELTROUT values
    // set below take effect and do not carry over into later tests.
    TracedRemoteCallTest() { qel::api::forgetTraceSettings(); }
    ~TracedRemoteCallTest() override { qel::api::forgetTraceSettings(); }

    std::vector<std::string> traceTexts() const {
        const std::string text = readFile(scratch.path() / "trace.out");
        std::vector<std::string> texts;
        // Each line's text starts after its first "] ", which drops the prefix in front of it.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            texts.push_back(line.substr(line.find("] ") + 2));
            at = end + 1;
        }
        return texts;
    }
    std::string handle() const { return qel::api::handleText(session.get()); }

    // Level 2 traces the step lines, not just the error lines of level 1.
    ScopedEnv level{"QELTROPT", "2"};
    ScopedEnv file{"QELTROUT", (scratch.path() / "trace.out").string()};
};

TEST_F(TracedRemoteCallTest, CallWithGenerationTimeBindingTracesItsSteps) {
    LinkageEntry record = linkageRecord(1, 19);
    setField(record.Library, "LIB");
    ASSERT_EQ(call("PGM1", &record), 0);
    // The record is used as given: the trace lists each of its fields, then the driver load and
    // init, then the QELLKOPT read that ends the call.
    const std::vector<std::string> expected{"->CMCALL with session handle: " + handle(),
                                            "Calling application PGM1",
                                            "Generation time binding in effect",
                                            "Protocol='19'",
                                            "LuwType='0'",
                                            "AppType='0'",
                                            "Parmform='0'",
                                            "ConversionTable=''",
                                            "Location=''",
                                            "ServerId=''",
                                            "LinkageTableName=''",
                                            "Library='LIB'",
                                            "ExtName=''",
                                            "->loadAndInitDriver",
                                            "<-loadAndInitDriver",
                                            "->CMDV_INIT",
                                            "<-CMDV_INIT",
                                            "->Read QELLKOPT",
                                            "<-Read QELLKOPT",
                                            "<-CMCALL with session handle: " + handle()};
    EXPECT_EQ(traceTexts(), expected);
}

TEST_F(TracedRemoteCallTest, CommitWithoutDriversTracesOnlyItsOwnLines) {
    // No driver is loaded, so only the commit's own lines appear.
    ASSERT_EQ(CMCOMMIT(session.get(), &err), 0);
    const std::vector<std::string> expected{"->CMCOMMIT with session handle: " + handle(),
                                            "->COMMIT", "<-COMMIT",
                                            "<-CMCOMMIT with session handle: " + handle()};
    EXPECT_EQ(traceTexts(), expected);
}

TEST_F(RemoteCallTest, CommitWithoutDriversSucceeds) {
    // The seeded failure shows that a commit with nothing to commit resets the return code.
    err.returnCode = 8;
    EXPECT_EQ(CMCOMMIT(session.get(), &err), 0);
    EXPECT_EQ(err.returnCode, 0);
    EXPECT_EQ(CMROLLBK(session.get(), &err), 0);
}

TEST_F(RemoteCallTest, LastCloseReachesEveryLoadedDriverOnce) {
    LinkageEntry tcpRecord = linkageRecord(1, 19);
    LinkageEntry midrRecord = bound(9);
    ASSERT_EQ(call("PGM1", &tcpRecord), 0);
    ASSERT_EQ(call("PGM1", &midrRecord), 0);
    // Released so the fixture does not close it; the test makes both closes itself.
    SessionBlock* block = session.release();
    int32_t forceNew = 0;
    SessionBlock* again = nullptr;
    // forceNew 0 hands back the open session and adds a reference to it.
    ASSERT_EQ(CMINIT(&again, &err, 0, &forceNew), 0);
    ASSERT_EQ(again, block);
    EXPECT_EQ(CMCLOSE(block, &err), 0);  // one reference left: nothing closed yet
    EXPECT_TRUE(tcp.lines("CMDV_CLOSE").empty());
    tcp.steer("closeFails", 7350);
    // A driver that fails to close does not fail CMCLOSE: both return and reason stay 0, and each
    // loaded driver is closed once.
    EXPECT_EQ(CMCLOSE(block, &err), 0);
    EXPECT_EQ(err.reasonCode, 0);
    EXPECT_EQ(tcp.lines("CMDV_CLOSE").size(), 1u);
    EXPECT_EQ(midr.lines("CMDV_CLOSE").size(), 1u);
}

}  // namespace
