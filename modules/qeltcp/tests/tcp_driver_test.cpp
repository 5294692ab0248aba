// The driver qeltcp as the library loads it, calling a fake program server in the test
// process through CMCALL, CMCOMMIT, CMROLLBK and CMCLOSE with a linkage table of the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fake_program_server.h"
#include "qel40api.h"
#include "remote_call_support.h"

namespace {

using namespace remote_call_testing;
using qel::tcp::testing::ClientMessage;
using qel::tcp::testing::FakeProgramServer;
using qel::tcp::testing::ServerMessage;
using qel::tcp::testing::Step;

class NetworkCallTest : public ::testing::Test {
  protected:
    // The table is written in the constructor body because that runs after every member is built,
    // so the server's address is already known; TlsCallTest calls it again after it swaps in a
    // server on another port.
    NetworkCallTest() { writeTable(); }

    // PGM1 calls the server by location, PGMS by providerURL with luwcontrol=SERVER; both
    // bind from the default table.
    void writeTable(const std::string& extra = "") {
        // The address of the live server goes into both location and providerURL. restartServer
        // keeps the same port so this table stays valid.
        const std::string address = server->address();
        writeFile(scratch.path() / "default.lnk",
                  ":calllink applname=PGM1 remotecomtype=TCPIP location=\"" + address +
                      "\" serverid=SRV1 library=ordlib externalname=ORDCALC.\n"
                      ":calllink applname=PGMS remotecomtype=TCPIP providerURL=\"" + address +
                      "\" luwcontrol=SERVER.\n"
                      ":calllink applname=PGMC remotecomtype=TCPIP location=\"" + address +
                      "\" contable=TUQCNCHS.\n"
                      ":calllink applname=NOWHERE remotecomtype=TCPIP.\n" + extra);
    }

    // Each call builds fresh CallParameters over the fixture's `parameters`, so data the driver
    // writes back lands there for parameterData() to read. `err` is shared and keeps only the
    // outcome of the last call.
    int32_t call(const char* program, int32_t version = 2) {
        LinkageEntry record = linkageRecord(version, 0);  // bound by the table
        CallParameters p(parameters);
        return CMCALL(session.get(), program, p.count(), p.data.data(), p.descriptions.data(),
                      &record, &err);
    }
    int32_t commit() { return CMCOMMIT(session.get(), &err); }
    int32_t rollback() { return CMROLLBK(session.get(), &err); }
    // Inserts are numbered from 1, as the tests name them: insert(1) reads err.inserts[0]. An n of
    // 0 would read before the array.
    std::string insert(int n) const { return err.inserts[n - 1]; }
    std::vector<std::string> parameterData() const {
        return {parameters[0].data, parameters[1].data};
    }
    // Restarts the server on the same port.
    void restartServer() {
        // The port is read before the reset, so the new server listens where the table points. The
        // old server goes first, so the port is free, and the session's stream to it is broken,
        // which the ServerGone tests depend on.
        const int port = server->port();
        server.reset();
        server = std::make_unique<FakeProgramServer>(port);
        ASSERT_TRUE(server->running());
    }

    ScratchDir scratch;
    std::unique_ptr<FakeProgramServer> server = std::make_unique<FakeProgramServer>();
    ScopedEnv linkTable{"QELLINKTBL", (scratch.path() / "default.lnk").string()};
    // std::nullopt unsets the variable for the test's lifetime, so a value in the outer
    // environment cannot change a default.
    ScopedEnv deadline{"QELTCP_DEADLINE_MS", std::nullopt};
    ScopedEnv connectTimeout{"QELTCP_CONNECT_TIMEOUT_MS", std::nullopt};
    ScopedEnv caFile{"QELTCP_CA_FILE", std::nullopt};
    // Declared after the ScopedEnv members, so the session is opened under the test's environment
    // and closed before that environment is restored.
    OpenSession session;
    Cmcomp err{};
    // "abc" and "xy" have lengths 3 and 2. A reply must give back data of exactly these lengths,
    // as RepliesThatCannotBeUsedChangeNoParameter shows.
    std::vector<TextParameter> parameters{TextParameter("abc"), TextParameter("xy")};
};

TEST_F(NetworkCallTest, CallReachesTheServerAndItsAnswerTheCaller) {
    // A handler returning Step::kReply sends the reply as filled in. Open requests pass through
    // with the server's default answer.
    server->steer([](const ClientMessage& request, ServerMessage& reply) {
        if (!request.has_call()) return Step::kReply;
        // The expected description is built with an explicit length of 9 because it holds NUL
        // bytes, which a plain C string would stop at.
        EXPECT_EQ(request.call().parameters(0).description(),
                  std::string("\xF3\x03\0\0\0\x02\x03\0\xFF", 9));
        auto& answer = *reply.mutable_call();
        answer.set_data(0, "ABC");
        answer.set_result(3);
        answer.mutable_error()->set_return_code(8);
        answer.mutable_error()->set_reason_code(7410);
        // Twelve inserts of 80 characters, 'a' through 'l', are more and longer than the caller's
        // area keeps.
        for (int i = 0; i < 12; ++i) answer.mutable_error()->add_inserts(std::string(80, 'a' + i));
        return Step::kReply;
    });
    EXPECT_EQ(call("PGM1"), 3);
    EXPECT_EQ(parameterData(), (std::vector<std::string>{"ABC", "xy"}));
    EXPECT_EQ(err.returnCode, 8);
    EXPECT_EQ(err.reasonCode, 7410);
    // Of the twelve inserts only ten are kept, and the tenth ('j') comes back cut from 80 to 71
    // characters.
    EXPECT_EQ(err.insertCount, 10);
    EXPECT_EQ(insert(10), std::string(71, 'j'));
    // A CALL line reads program, library, external name and server id, all taken from the PGM1
    // entry of the table.
    EXPECT_EQ(server->log(), (std::vector<std::string>{"OPEN SRV1", "CALL PGM1 ordlib ORDCALC SRV1"}));
}

// The record has comtype TCPIP, unlike the fixture's records with comtype 0, and carries its own
// Location, ServerId, Library and ExtName.
TEST_F(NetworkCallTest, ProgramsOwnRecordBindsWithoutTheTable) {
    // Generation-time binding: the program's record of version 1 reaches the driver as it
    // is; it names the server by Location with the port.
    LinkageEntry record = linkageRecord(1, QEL_COMTYPE_TCPIP);
    setField(record.Location, server->address());
    // The padded server id reaches the server as "SRV7", so the driver trims the spaces.
    setField(record.ServerId, "  SRV7  ");
    setField(record.Library, "lib7");
    setField(record.ExtName, "EXT7");
    CallParameters p(parameters);
    EXPECT_EQ(CMCALL(session.get(), "OWNREC", p.count(), p.data.data(), p.descriptions.data(),
                     &record, &err),
              0)
        << err.reasonCode;
    EXPECT_EQ(server->log(), (std::vector<std::string>{"OPEN SRV7", "CALL OWNREC lib7 EXT7 SRV7"}));
}

TEST_F(NetworkCallTest, OneStreamPerSessionHoldsItsUnitOfWork) {
    ASSERT_EQ(call("PGM1"), 0) << err.reasonCode;
    ASSERT_EQ(call("PGM1"), 0);
    EXPECT_EQ(commit(), 0);
    // The log shows a single COMMIT for these two commits.
    EXPECT_EQ(commit(), 0);  // nothing open: nothing sent
    ASSERT_EQ(call("PGM1"), 0);
    EXPECT_EQ(rollback(), 0);
    // luwcontrol=SERVER: the server ends the unit after the call; nothing is left to commit.
    ASSERT_EQ(call("PGMS"), 0) << err.reasonCode;
    EXPECT_EQ(commit(), 0);
    {
        // The second session sends its own OPEN SRV1. When it closes at the end of this scope, the
        // server logs CLOSE and rolls back the unit its call left open.
        OpenSession second;  // a session of its own has a stream of its own
        CallParameters p(parameters);
        LinkageEntry record = linkageRecord(2, 0);
        ASSERT_EQ(CMCALL(second.get(), "PGM1", p.count(), p.data.data(), p.descriptions.data(),
                         &record, &err),
                  0);
    }
    // PGMS names the same address by providerURL and is sent on the stream already open, with no
    // second OPEN. With no library, externalname or serverid in its entry, the line shows PGMS
    // twice and an empty server id, then "commit" for luwcontrol=SERVER.
    EXPECT_EQ(server->log(),
              (std::vector<std::string>{
                  "OPEN SRV1", "CALL PGM1 ordlib ORDCALC SRV1", "CALL PGM1 ordlib ORDCALC SRV1",
                  "COMMIT", "CALL PGM1 ordlib ORDCALC SRV1", "ROLLBACK", "CALL PGMS PGMS PGMS  commit",
                  "COMMIT-AFTER-CALL", "OPEN SRV1", "CALL PGM1 ordlib ORDCALC SRV1", "CLOSE",
                  "ROLLBACK-BY-CLOSE"}));
}

TEST_F(NetworkCallTest, RepliesThatCannotBeUsedChangeNoParameter) {
    const struct {
        const char* name;
        std::function<void(ServerMessage&)> spoil;
    } cases[] = {
        {"one parameter too few", [](ServerMessage& r) { r.mutable_call()->mutable_data()->RemoveLast(); }},
        {"one parameter too many", [](ServerMessage& r) { r.mutable_call()->add_data("zz"); }},
        {"a parameter too long", [](ServerMessage& r) { r.mutable_call()->set_data(1, "xyz"); }},
        {"a parameter too short", [](ServerMessage& r) { r.mutable_call()->set_data(0, ""); }},
        {"the wrong message number", [](ServerMessage& r) { r.set_number(r.number() + 5); }},
        {"a reply of another kind", [](ServerMessage& r) { r.mutable_end_unit(); }},
    };
    // Each case spoils one reply. It then checks the failure, rolls back, and clears the handler
    // with steer(nullptr), so the next case starts from a session that works again.
    for (const auto& c : cases) {
        server->steer([&](const ClientMessage& request, ServerMessage& reply) {
            if (request.has_call()) {
                // "QQQ" keeps the length of "abc", so only the spoiling step makes the reply
                // unusable. The parameters must still read "abc" and "xy" afterwards.
                reply.mutable_call()->set_data(0, "QQQ");
                c.spoil(reply);
            }
            return Step::kReply;
        });
        EXPECT_EQ(call("PGM1"), 8) << c.name;
        EXPECT_EQ(err.reasonCode, 7304) << c.name;
        // For an unusable reply, insert 1 is the server address and insert 2 the program name.
        EXPECT_EQ(insert(1), server->address());
        EXPECT_EQ(insert(2), "PGM1");
        EXPECT_EQ(parameterData(), (std::vector<std::string>{"abc", "xy"})) << c.name;
        // The unit of work is given up; the session goes on after a rollback.
        EXPECT_EQ(rollback(), 0);
        server->steer(nullptr);
        EXPECT_EQ(call("PGM1"), 0) << c.name << ": " << err.reasonCode;
        EXPECT_EQ(rollback(), 0);
    }
}

// The first call opens a unit of work. The out-of-step reply to the second call then ends the
// stream under it.
TEST_F(NetworkCallTest, ReplyOutOfStepResetsTheStreamAndTheNextCallSaysSo) {
    ASSERT_EQ(call("PGM1"), 0);
    server->steer([](const ClientMessage& request, ServerMessage& reply) {
        if (request.has_call()) reply.set_number(99);
        return Step::kReply;
    });
    EXPECT_EQ(call("PGM1"), 8);
    EXPECT_EQ(err.reasonCode, 7304);
    // The server sees the stream end and rolls back the open unit.
    EXPECT_TRUE(server->waitForLine("ROLLBACK-BY-END"));
    server->steer(nullptr);
    // The following call fails once with 7302, telling the caller that the unit holding the first
    // call is lost. The call after it starts afresh on a new stream.
    EXPECT_EQ(call("PGM1"), 8);  // the unit of work with the first call is gone
    EXPECT_EQ(err.reasonCode, 7302);
    EXPECT_EQ(call("PGM1"), 0);
    EXPECT_EQ(commit(), 0);
    EXPECT_EQ(server->log().back(), "COMMIT");
}

// A refused call is reported with the driver's own reason, 7303. The server's reason code and its
// inserts, joined by ", ", become insert 3.
TEST_F(NetworkCallTest, RefusalReportsTheServersReason) {
    server->steer([](const ClientMessage& request, ServerMessage& reply) {
        if (request.has_call()) {
            auto& error = *reply.mutable_refused()->mutable_error();
            error.set_return_code(8);
            error.set_reason_code(7311);
            error.add_inserts("ordlib");
            error.add_inserts("SRV1");
        }
        return Step::kReply;
    });
    EXPECT_EQ(call("PGM1"), 8);
    EXPECT_EQ(err.reasonCode, 7303);
    EXPECT_EQ(insert(2), "PGM1");
    EXPECT_EQ(insert(3), "reason 7311: ordlib, SRV1");
    EXPECT_EQ(parameterData(), (std::vector<std::string>{"abc", "xy"}));
    server->steer(nullptr);
    // A refused call leaves the stream usable: the next call succeeds and the log holds three
    // lines in all.
    EXPECT_EQ(call("PGM1"), 0);  // the stream goes on
    EXPECT_EQ(server->log().front(), "OPEN SRV1");
    EXPECT_EQ(server->log().size(), 3u);
}

// A refusal of the open is reported the same way, with 7303. The log then shows only the OPEN: the
// call itself is never sent.
TEST_F(NetworkCallTest, RefusedOpenSendsNoCall) {
    server->steer([](const ClientMessage& request, ServerMessage& reply) {
        if (request.has_open()) {
            auto& error = *reply.mutable_refused()->mutable_error();
            error.set_reason_code(7313);
            error.add_inserts(request.open().server_id());
            error.add_inserts("OTHER");
        }
        return Step::kReply;
    });
    EXPECT_EQ(call("PGM1"), 8);
    EXPECT_EQ(err.reasonCode, 7303);
    EXPECT_EQ(insert(3), "reason 7313: SRV1, OTHER");
    EXPECT_EQ(server->log(), (std::vector<std::string>{"OPEN SRV1"}));
}

// Step::kHangUp closes the stream instead of answering. The call in flight fails with 7302 and
// leaves the parameters untouched.
TEST_F(NetworkCallTest, StreamClosedMidReplyFailsTheCallInFlight) {
    server->steer([](const ClientMessage& request, ServerMessage&) {
        return request.has_call() ? Step::kHangUp : Step::kReply;
    });
    EXPECT_EQ(call("PGM1"), 8);
    EXPECT_EQ(err.reasonCode, 7302);
    EXPECT_EQ(insert(1), server->address());
    EXPECT_EQ(parameterData(), (std::vector<std::string>{"abc", "xy"}));
    // The next call opens a new stream.
    server->steer(nullptr);
    EXPECT_EQ(call("PGM1"), 0) << err.reasonCode;
    // After the hang-up the server rolls back the unit; the next call needs a new OPEN.
    EXPECT_EQ(server->log(),
              (std::vector<std::string>{"OPEN SRV1", "CALL PGM1 ordlib ORDCALC SRV1", "HANG-UP",
                                        "ROLLBACK-BY-END", "OPEN SRV1",
                                        "CALL PGM1 ordlib ORDCALC SRV1"}));
}

// The restart loses the unit that the first call opened. The next call fails with 7302 before
// anything is sent, as the empty log of the new server shows; the call after that reconnects.
TEST_F(NetworkCallTest, ServerGoneWithAnOpenUnitFailsTheNextCallOnce) {
    ASSERT_EQ(call("PGM1"), 0);
    restartServer();
    EXPECT_EQ(call("PGM1"), 8);
    EXPECT_EQ(err.reasonCode, 7302);
    EXPECT_EQ(server->log().size(), 0u) << "the call was not sent";
    EXPECT_EQ(call("PGM1"), 0) << err.reasonCode;
    EXPECT_EQ(server->log(),
              (std::vector<std::string>{"OPEN SRV1", "CALL PGM1 ordlib ORDCALC SRV1"}));
}

// A commit across the lost stream fails with 7302. The rollback returns 0 and sends nothing, since
// no unit survives on the new server.
TEST_F(NetworkCallTest, ServerGoneWithAnOpenUnitFailsTheCommitAndRollbackSucceeds) {
    ASSERT_EQ(call("PGM1"), 0);
    restartServer();
    EXPECT_EQ(commit(), 8);
    EXPECT_EQ(err.reasonCode, 7302);
    EXPECT_EQ(rollback(), 0);
    EXPECT_EQ(server->log().size(), 0u);
}

// With no unit open there is nothing to lose, so the driver reconnects without reporting an error.
// PGMS names no server id, hence "OPEN ".
TEST_F(NetworkCallTest, ServerGoneWithNoOpenUnitIsReconnectedQuietly) {
    ASSERT_EQ(call("PGMS"), 0);  // luwcontrol=SERVER: no unit left open
    restartServer();
    EXPECT_EQ(call("PGMS"), 0) << err.reasonCode;
    EXPECT_EQ(server->log(),
              (std::vector<std::string>{"OPEN ", "CALL PGMS PGMS PGMS  commit",
                                        "COMMIT-AFTER-CALL"}));
}

// The 300 ms deadline runs out long before the two-minute delay. Insert 3 repeats the deadline in
// milliseconds, and the server sees the cancellation.
TEST_F(NetworkCallTest, DeadlineCancelsTheStreamAndItsUnit) {
    ScopedEnv shortDeadline{"QELTCP_DEADLINE_MS", "300"};
    server->delayCalls(std::chrono::minutes(2));
    EXPECT_EQ(call("PGM1"), 8);
    EXPECT_EQ(err.reasonCode, 7301);
    EXPECT_EQ(insert(1), "PGM1");
    EXPECT_EQ(insert(3), "300");
    EXPECT_EQ(parameterData(), (std::vector<std::string>{"abc", "xy"}));
    EXPECT_TRUE(server->waitForLine("CANCELLED"));
    // A zero delay restores prompt answers, so the next call shows the session recovers.
    server->delayCalls(std::chrono::milliseconds(0));
    EXPECT_EQ(call("PGM1"), 0) << err.reasonCode;
}

// With no server left on the port, the connect fails within the shortened one-second wait.
TEST_F(NetworkCallTest, UnreachableServer) {
    ScopedEnv shortWait{"QELTCP_CONNECT_TIMEOUT_MS", "1000"};
    const int port = server->port();
    server.reset();  // nothing listens there now
    EXPECT_EQ(call("PGM1"), 8);
    EXPECT_EQ(err.reasonCode, 7300);
    EXPECT_EQ(insert(1), "127.0.0.1:" + std::to_string(port));
    // Insert 3 is the gRPC status code and name; insert 2 carries gRPC's own message.
    EXPECT_EQ(insert(3), "14 UNAVAILABLE");
    // gRPC's reason, without what the other inserts say already.
    EXPECT_NE(insert(2).find("Connection refused"), std::string::npos) << insert(2);
    EXPECT_EQ(insert(2).find("failed to connect to all addresses"), std::string::npos);
}

// NOWHERE names neither location nor providerURL, so the driver fails it with 7306 and the program
// name.
TEST_F(NetworkCallTest, SettingsAndLinkageThatNameNoServer) {
    EXPECT_EQ(call("NOWHERE"), 8);
    EXPECT_EQ(err.reasonCode, 7306);
    EXPECT_EQ(insert(1), "NOWHERE");
    {
        // A deadline that is not a number fails the first call of a new session with 7307, naming
        // the variable and its value.
        ScopedEnv wrong{"QELTCP_DEADLINE_MS", "soon"};
        OpenSession other;  // settings are read when a session first uses the driver
        CallParameters p(parameters);
        LinkageEntry record = linkageRecord(2, 0);
        EXPECT_EQ(CMCALL(other.get(), "PGM1", p.count(), p.data.data(), p.descriptions.data(),
                         &record, &err),
                  8);
        EXPECT_EQ(err.reasonCode, 7307);
        EXPECT_EQ(insert(1), "QELTCP_DEADLINE_MS");
        EXPECT_EQ(insert(2), "soon");
    }
    {
        // A CA file that does not exist fails with 7305, naming the variable.
        ScopedEnv missing{"QELTCP_CA_FILE", (scratch.path() / "nothing.pem").string()};
        OpenSession other;
        CallParameters p(parameters);
        LinkageEntry record = linkageRecord(2, 0);
        EXPECT_EQ(CMCALL(other.get(), "PGM1", p.count(), p.data.data(), p.descriptions.data(),
                         &record, &err),
                  8);
        EXPECT_EQ(err.reasonCode, 7305);
        EXPECT_EQ(insert(1), "QELTCP_CA_FILE");
    }
    // None of the three failures reached the server.
    EXPECT_TRUE(server->log().empty());
}

TEST_F(NetworkCallTest, CallOverTheMessageLimitIsRefusedBeforeItIsSent) {
    // The 1024-byte limit admits the first call, but a 2000-byte parameter exceeds it.
    ScopedEnv limit{"QELTCP_MAX_MESSAGE_BYTES", "1024"};
    ASSERT_EQ(call("PGM1"), 0);
    parameters[1] = TextParameter(std::string(2000, 'x'));
    EXPECT_EQ(call("PGM1"), 8);
    EXPECT_EQ(err.reasonCode, 7053);
    EXPECT_EQ(insert(1), "PGM1");
    // The unit of work on the server was not touched.
    EXPECT_EQ(commit(), 0) << err.reasonCode;
    EXPECT_EQ(server->log(), (std::vector<std::string>{"OPEN SRV1", "CALL PGM1 ordlib ORDCALC SRV1",
                                                       "COMMIT"}));
}

// PGMC names contable=TUQCNCHS: data is converted before it is sent and converted back in the
// answer. callData() holds the bytes as the server received them.
TEST_F(NetworkCallTest, ConversionTableSendsEbcdicAndReturnsAscii) {
    server->steer([](const ClientMessage& request, ServerMessage& reply) {
        if (request.has_call()) reply.mutable_call()->set_data(1, "\xE7\xE8");  // "XY"
        return Step::kReply;
    });
    ASSERT_EQ(call("PGMC"), 0) << err.reasonCode << " " << insert(1);
    ASSERT_EQ(server->callData().size(), 1u);
    EXPECT_EQ(server->callData()[0],
              (std::vector<std::string>{"\x81\x82\x83", "\xA7\xA8"}));  // "abc", "xy"
    EXPECT_EQ(parameterData(), (std::vector<std::string>{"abc", "XY"}));
}

TEST_F(NetworkCallTest, FailedCommitOnTheServerRollsBack) {
    // Only the commit is made to fail, with result 8 and reason 7420; the rollback that follows
    // gets the default answer.
    server->steer([](const ClientMessage& request, ServerMessage& reply) {
        if (request.has_end_unit() &&
            request.end_unit().action() == qel::remote::v1::EndUnit::COMMIT) {
            reply.mutable_end_unit()->set_result(8);
            reply.mutable_end_unit()->mutable_error()->set_return_code(8);
            reply.mutable_end_unit()->mutable_error()->set_reason_code(7420);
        }
        return Step::kReply;
    });
    ASSERT_EQ(call("PGM1"), 0);
    EXPECT_EQ(commit(), 8);
    EXPECT_EQ(err.reasonCode, 7420);
    // After the failed commit the driver sends a ROLLBACK of its own.
    EXPECT_EQ(server->log(),
              (std::vector<std::string>{"OPEN SRV1", "CALL PGM1 ordlib ORDCALC SRV1", "COMMIT",
                                        "ROLLBACK"}));
}

class TlsCallTest : public NetworkCallTest {
  protected:
    // The script writes the certificates into the scratch directory. The server is replaced by a
    // TLS server on a port of its own (0), so the table is written again with the new address.
    TlsCallTest() {
        const std::string command = std::string("sh ") + QELTCP_TEST_SOURCE_DIR +
                                    "/make_tls_files.sh " + scratch.path().string();
        // A failed script only sets `made` false, and the test stops on its ASSERT_TRUE.
        made = std::system(command.c_str()) == 0;
        qel::tcp::testing::TlsFiles files{readFile(scratch.path() / "server.pem"),
                                          readFile(scratch.path() / "server.key")};
        server = std::make_unique<FakeProgramServer>(0, &files);
        writeTable();
    }
    bool made = false;
    // The name the client checks the server certificate against.
    ScopedEnv serverName{"QELTCP_TLS_SERVER_NAME", "qel.test"};
    ScopedEnv shortWait{"QELTCP_CONNECT_TIMEOUT_MS", "2000"};
};

TEST_F(TlsCallTest, ServerCertificateIsCheckedAgainstTheCa) {
    ASSERT_TRUE(made) << "openssl could not make the certificates";
    {
        // A CA that did not sign the server's certificate makes the handshake fail. This is
        // reported as unreachable (7300) before any message reaches the server.
        ScopedEnv ca{"QELTCP_CA_FILE", (scratch.path() / "other-ca.pem").string()};
        OpenSession other;
        CallParameters p(parameters);
        LinkageEntry record = linkageRecord(2, 0);
        EXPECT_EQ(CMCALL(other.get(), "PGM1", p.count(), p.data.data(), p.descriptions.data(),
                         &record, &err),
                  8);
        EXPECT_EQ(err.reasonCode, 7300);
        EXPECT_EQ(insert(3), "14 UNAVAILABLE");
        EXPECT_NE(insert(2).find("handshake"), std::string::npos) << insert(2);
        EXPECT_TRUE(server->log().empty());
    }
    // The fixture's session has not used the driver yet, so it reads this CA file on its first
    // call.
    ScopedEnv ca{"QELTCP_CA_FILE", (scratch.path() / "ca.pem").string()};
    EXPECT_EQ(call("PGM1"), 0) << err.reasonCode << " " << insert(2);
    EXPECT_EQ(server->log().front(), "OPEN SRV1");
}

}  // namespace
