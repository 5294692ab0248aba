// The program service in the test's process: sessions, calls of the fixture programs,
// units of work, refusals, and sessions side by side.
#include <dlfcn.h>

#include <future>

#include <gtest/gtest.h>

#include "qel_remote/reasons.h"
#include "server_test_support.h"

namespace {

using namespace server_testing;
using Lines = std::vector<std::string>;

// Each test gets its own journal and in-process server. Members are destroyed in reverse order, so
// the server stops before the journal goes away.
class ProgramServiceTest : public ::testing::Test {
protected:
    Journal journal;  // before the server: its programs write into it
    TestServer server;
};

// Copies the repeated inserts field into a vector so whole insert lists compare with one
// EXPECT_EQ.
std::vector<std::string> insertsOf(const v1::ErrorRecord& error) {
    return {error.inserts().begin(), error.inserts().end()};
}

TEST_F(ProgramServiceTest, CallRunsTheProgramAndReturnsEveryParameter) {
    TestSession session(server);
    const v1::ServerMessage opened = session.open("testsrv  ");  // case and blanks ignored
    ASSERT_TRUE(opened.has_opened()) << opened.DebugString();
    // Message numbers count up per session from 1: Open is 1 and the first call is 2.
    EXPECT_EQ(opened.number(), 1u);
    EXPECT_EQ(opened.opened().server_id(), kServerId);
    EXPECT_EQ(opened.opened().server_instance(), server.server().identity().instance);

    const v1::ServerMessage reply =
        session.call("SRVPROGS   ", "UPPER   ", {textParameter("abc"), textParameter("xy")});
    ASSERT_TRUE(reply.has_call()) << reply.DebugString();
    EXPECT_EQ(reply.number(), 2u);
    EXPECT_EQ(reply.call().result(), 0);
    EXPECT_EQ(reply.call().error().return_code(), 0);
    EXPECT_EQ(Lines(reply.call().data().begin(), reply.call().data().end()), (Lines{"ABC", "xy"}));
    EXPECT_TRUE(session.close().has_closed());
}

TEST_F(ProgramServiceTest, ProgramErrorRecordReachesTheClient) {
    TestSession session(server);
    session.open();
    const v1::ServerMessage reply = session.call("srvprogs", "FAIL", {textParameter("keep")});
    ASSERT_TRUE(reply.has_call());
    // A failing program's result and its return and reason codes come back as a normal call reply,
    // not a refusal, and its parameter data still returns.
    EXPECT_EQ(reply.call().result(), 8);
    EXPECT_EQ(reply.call().error().return_code(), 8);
    EXPECT_EQ(reply.call().error().reason_code(), 7999);
    // The second insert fills its 72 bytes without a NUL: it is cut there.
    EXPECT_EQ(insertsOf(reply.call().error()), (Lines{"failed as asked", std::string(72, 'x')}));
    EXPECT_EQ(reply.call().data(0), "keep");
}

TEST_F(ProgramServiceTest, EndUnitCommitsOrRollsBackTheModulesThatRan) {
    TestSession session(server);
    session.open();
    const v1::ServerMessage nothing = session.endUnit(v1::EndUnit::COMMIT);
    ASSERT_TRUE(nothing.has_end_unit());
    EXPECT_EQ(journal.lines(), Lines{});  // no module ran: nothing to commit

    session.call("srvprogs", "UPPER", {textParameter("a")});
    session.call("srvprogs", "UPPER", {textParameter("b")});
    const v1::ServerMessage committed = session.endUnit(v1::EndUnit::COMMIT);
    ASSERT_TRUE(committed.has_end_unit());
    EXPECT_EQ(committed.end_unit().result(), 0);
    EXPECT_EQ(journal.lines(), Lines{"commit"});  // once per module, however many calls

    session.call("srvprogs", "UPPER", {textParameter("c")});
    EXPECT_EQ(session.endUnit(v1::EndUnit::ROLLBACK).end_unit().result(), 0);
    EXPECT_EQ(journal.lines(), (Lines{"commit", "rollback"}));

    // Calling FAILCOMMIT makes the module's next commit fail, which the journal records as "commit
    // failed".
    session.call("srvprogs", "FAILCOMMIT");
    const v1::ServerMessage failed = session.endUnit(v1::EndUnit::COMMIT);
    EXPECT_EQ(failed.end_unit().result(), 8);
    EXPECT_EQ(failed.end_unit().error().reason_code(), 7998);
    // A failed commit rolls the unit back.
    EXPECT_EQ(journal.lines(), (Lines{"commit", "rollback", "commit failed", "rollback"}));
}

TEST_F(ProgramServiceTest, CloseRollsBackTheOpenUnit) {
    TestSession session(server);
    session.open();
    session.call("srvprogs", "UPPER", {textParameter("a")});
    EXPECT_TRUE(session.close().has_closed());
    // Closing with a module in the unit journals a rollback, not a commit.
    EXPECT_EQ(journal.lines(), Lines{"rollback"});
}

TEST_F(ProgramServiceTest, StreamEndedWithoutCloseRollsBackTheOpenUnit) {
    TestSession session(server);
    session.open();
    session.call("srvprogs", "UPPER", {textParameter("a")});
    // abandon ends the stream without Close. The server notices on its own thread, so the test
    // waits for the journal line instead of reading it at once.
    session.abandon();
    EXPECT_EQ(journal.waitForLines(1), Lines{"rollback"});
}

TEST_F(ProgramServiceTest, CommitAfterCallEndsTheUnitByTheResult) {
    TestSession session(server);
    session.open();
    // The trailing true has the server end the unit right after the call: commit when the program
    // succeeds, rollback when it fails.
    const v1::ServerMessage ok = session.call("srvprogs", "UPPER", {textParameter("a")}, true);
    EXPECT_EQ(ok.call().result(), 0);
    EXPECT_EQ(journal.lines(), Lines{"commit"});

    // A failing program has its unit rolled back, and its own error record is returned.
    const v1::ServerMessage failed = session.call("srvprogs", "FAIL", {}, true);
    EXPECT_EQ(failed.call().error().reason_code(), 7999);
    EXPECT_EQ(journal.lines(), (Lines{"commit", "rollback"}));

    // When the program succeeds but its commit fails, the reply carries the commit's error record
    // in place of the call's.
    const v1::ServerMessage commitFailed = session.call("srvprogs", "FAILCOMMIT", {}, true);
    EXPECT_EQ(commitFailed.call().result(), 8);
    EXPECT_EQ(commitFailed.call().error().return_code(), 8);
    EXPECT_EQ(commitFailed.call().error().reason_code(), 7998);
    EXPECT_EQ(insertsOf(commitFailed.call().error()), Lines{"commit failed as asked"});
    EXPECT_EQ(journal.lines(), (Lines{"commit", "rollback", "commit failed", "rollback"}));
    // Nothing is left open for Close to roll back.
    session.close();
    EXPECT_EQ(journal.lines().size(), 4u);
}

// A request the server must refuse, with the reason code and the inserts the refusal must carry.
struct RefusedCase {
    const char* name;
    std::function<v1::ServerMessage(TestSession&)> send;
    int32_t reason;
    Lines inserts;
};

TEST_F(ProgramServiceTest, RefusalsLeaveTheSessionUsable) {
    const std::string mismatch = std::string("\xF3\x64\x00\x00\x00\xFF", 6);
    v1::Parameter wrongSize;
    wrongSize.set_description(mismatch);
    wrongSize.set_data("twelve bytes");
    // Call-level refusals put "PGM1" first and session-level ones put "-". The other cases name
    // what was asked for and what it was checked against.
    const std::vector<RefusedCase> cases = {
        {"path-like library", [](TestSession& s) { return s.call("../server-programs/srvprogs", "UPPER"); },
         qel::remote::kReasonBadRequest, {"PGM1", "the library name contains '/'"}},
        {"module outside the directories", [](TestSession& s) { return s.call("SRVHIDDEN", "UPPER"); },
         qel::remote::kReasonModuleNotAllowed, {"SRVHIDDEN", kServerId}},
        {"missing entry", [](TestSession& s) { return s.call("srvprogs", "NOSUCH"); },
         qel::remote::kReasonEntryMissing, {"NOSUCH", "srvprogs"}},
        {"description and data differ",
         [&](TestSession& s) { return s.call("srvprogs", "UPPER", {textParameter("a"), wrongSize}); },
         qel::remote::kReasonBadRequest,
         {"PGM1", "parameter 2: the description gives 100 bytes, the data has 12"}},
        {"other server", [](TestSession& s) { return s.call("srvprogs", "UPPER", {}, false, "OTHER"); },
         qel::remote::kReasonWrongServer, {"OTHER", kServerId}},
        {"second open", [](TestSession& s) { return s.open(); },
         qel::remote::kReasonBadRequest, {"-", "the session is already open"}},
        {"message out of order",
         [](TestSession& s) {
             v1::ClientMessage message;
             message.mutable_end_unit();
             // Open took number 1, so 2 is expected and 99 is refused.
             return s.send(message, 99);
         },
         qel::remote::kReasonBadRequest, {"-", "message number 99, 2 expected"}},
        {"empty message", [](TestSession& s) { return s.send(v1::ClientMessage()); },
         qel::remote::kReasonBadRequest, {"-", "the message is empty"}},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestSession session(server);
        ASSERT_TRUE(session.open().has_opened());
        const v1::ServerMessage reply = c.send(session);
        ASSERT_TRUE(reply.has_refused()) << reply.DebugString();
        EXPECT_EQ(reply.refused().error().return_code(), 8);
        EXPECT_EQ(reply.refused().error().reason_code(), c.reason);
        EXPECT_EQ(insertsOf(reply.refused().error()), c.inserts);
        // After any refusal the same session still runs a call. That call's unit is rolled back on
        // close, which gives one journal line per case.
        const v1::ServerMessage after = session.call("srvprogs", "UPPER", {textParameter("ok")});
        ASSERT_TRUE(after.has_call()) << after.DebugString();
        EXPECT_EQ(after.call().data(0), "OK");
        session.close();
    }
    EXPECT_EQ(journal.lines().size(), cases.size());  // each session rolled back its call
    // The module outside the directories was not even loaded, though the loader would
    // have found it by name.
    const std::string hidden = std::string(QEL_TEST_MODULE_DIR) + "/libsrvhidden.so";
    // RTLD_NOLOAD makes dlopen only look for a library already loaded in this process, so nullptr
    // means it was never opened.
    EXPECT_EQ(::dlopen(hidden.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
    // Refusals also reach the server log, with the reason code in the text.
    EXPECT_NE(server.log().find("refused with reason 7311"), std::string::npos);
}

TEST_F(ProgramServiceTest, RefusedBeforeOpen) {
    TestSession wrongServer(server);
    const v1::ServerMessage refused = wrongServer.open("OTHER");
    EXPECT_EQ(refused.refused().error().reason_code(), qel::remote::kReasonWrongServer);
    EXPECT_EQ(insertsOf(refused.refused().error()), (Lines{"OTHER", kServerId}));
    // A refused Open leaves the stream able to open again.
    EXPECT_TRUE(wrongServer.open().has_opened());

    TestSession early(server);
    const v1::ServerMessage call = early.call("srvprogs", "UPPER", {textParameter("a")});
    EXPECT_EQ(call.refused().error().reason_code(), qel::remote::kReasonBadRequest);
    // A call before Open is refused with the same "PGM1" first insert as malformed calls.
    EXPECT_EQ(insertsOf(call.refused().error()), (Lines{"PGM1", "a call before the session is open"}));
    EXPECT_EQ(journal.lines(), Lines{});  // no program ran
}

TEST_F(ProgramServiceTest, SessionsRunSideBySide) {
    TestSession waiting(server);
    TestSession other(server);
    waiting.open();
    other.open();
    // GATE returns only when OPENGATE runs in another session.
    auto gate = std::async(std::launch::async, [&] { return waiting.call("srvprogs", "GATE"); });
    const v1::ServerMessage opened = other.call("srvprogs", "OPENGATE");
    EXPECT_EQ(opened.call().result(), 0);
    const v1::ServerMessage passed = gate.get();
    ASSERT_TRUE(passed.has_call()) << passed.DebugString();
    EXPECT_EQ(passed.call().result(), 0);
}

TEST_F(ProgramServiceTest, DrainLetsTheCallInFlightFinishAndRollsBackEveryUnit) {
    EXPECT_EQ(healthStatus(server), 1);
    TestSession busy(server);
    TestSession idle(server);
    busy.open();
    idle.open();
    idle.call("srvprogs", "UPPER", {textParameter("a")});
    auto slow = std::async(std::launch::async,
                           [&] { return busy.call("srvprogs", "SLOW", {textParameter("s")}); });
    // SLOW journals "enter SLOW" and then waits until journal.release(), which leaves a call
    // surely in flight.
    ASSERT_EQ(journal.waitForLines(1), Lines{"enter SLOW"});
    // drain blocks until the busy call ends, so it runs on its own thread while the test inspects
    // the draining server.
    auto drained = std::async(std::launch::async,
                              [&] { return server.server().drain(std::chrono::minutes(2)); });
    // The idle session's unit is rolled back at once; the busy one waits for its program.
    EXPECT_EQ(journal.waitForLines(2), (Lines{"enter SLOW", "rollback"}));
    EXPECT_EQ(healthStatus(server), 2);
    // New sessions are refused while draining, with the server id as the only insert.
    TestSession late(server);
    const v1::ServerMessage refused = late.open();
    ASSERT_TRUE(refused.has_refused()) << refused.DebugString();
    EXPECT_EQ(refused.refused().error().reason_code(), qel::remote::kReasonDraining);
    EXPECT_EQ(insertsOf(refused.refused().error()), Lines{kServerId});
    journal.release();
    const v1::ServerMessage reply = slow.get();
    ASSERT_TRUE(reply.has_call()) << reply.DebugString();
    EXPECT_EQ(reply.call().result(), 0);
    // drain reports true here, the slow call having ended well inside the two minutes.
    EXPECT_TRUE(drained.get());
    // The busy session's unit is rolled back after its call returns, which gives the second
    // rollback.
    EXPECT_EQ(journal.lines(), (Lines{"enter SLOW", "rollback", "rollback"}));
}

}  // namespace
