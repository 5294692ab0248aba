// Calls over the network from end to end: a program calls CMCALL, the library hands the call
// to the network driver qeltcp, which sends it over loopback to a qelserver process that
// runs the program. The programs note the end of each unit of work in a journal file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qel40api.h"
#include "remote_call_support.h"
#include "server_process.h"
#include "table_files.h"

namespace {

using namespace remote_call_testing;
using network_testing::ServerProcess;

constexpr const char* kServerId = "NETSRV";

std::vector<std::string> linesOf(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits (at most a minute) until the file holds `count` lines.
std::vector<std::string> waitForLines(const std::filesystem::path& path, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::vector<std::string> lines = linesOf(path);
    while (lines.size() < count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = linesOf(path);
    }
    return lines;
}

// One order line of the sample program ORDCALC / ORDHOST: a text, a binary quantity and a
// zoned total, with their descriptions.
struct OrderLine {
    static constexpr int kItemLength = 24;
    static constexpr int kTotalDigits = 9;
    char item[kItemLength];
    int32_t quantity = 3;
    unsigned char total[kTotalDigits];
    unsigned char itemDescription[9] = {DESC_PARM_SIZE, kItemLength, 0,       0, 0, CHA,
                                        kItemLength,    0,           DESC_END};
    unsigned char quantityDescription[9] = {DESC_PARM_SIZE, 4, 0, 0, 0, BIN, 4, 0, DESC_END};
    unsigned char totalDescription[9] = {
        DESC_PARM_SIZE, kTotalDigits, 0, 0, 0, NUM, kTotalDigits, 0, DESC_END};

    OrderLine() {
        std::memset(item, ' ', sizeof item);
        std::memcpy(item, "blue widget", 11);
        std::memset(total, '0', sizeof total);
    }
    std::string itemText() const { return std::string(item, sizeof item); }
    std::string totalText() const {
        return std::string(reinterpret_cast<const char*>(total), sizeof total);
    }
};

class NetworkCallTest : public ::testing::Test {
  protected:
    NetworkCallTest() {
        startServer();
        writeTable();
    }

    void startServer(std::vector<std::string> extra = {}, int port = 0) {
        std::vector<std::string> arguments{"--server-id",           kServerId,      "--module-dir",
                                           QEL_SERVER_PROGRAMS_DIR, "--module-dir", QEL_LIBRARY_DIR,
                                           "--log-level",           "warning"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        server =
            std::make_unique<ServerProcess>(QEL_SERVER_PROGRAM, arguments, scratch.path(), port);
        ASSERT_TRUE(server->listening());
    }

    // Starts the server anew with `settings` (lines of its configuration file) and binds
    // the table's programs to it.
    void restartServerWith(const std::string& settings) {
        const std::filesystem::path file =
            scratch.path() / ("qelserver-" + std::to_string(++configurations) + ".conf");
        writeFile(file, settings);
        startServer({"--config", file.string()});
        writeTable();
    }

    // The files of make_tls_files.sh: a CA, a server certificate for qel.test and a client
    // certificate signed by it, and another CA.
    std::filesystem::path makeTlsFiles() {
        const std::filesystem::path tls = scratch.path() / "tls";
        std::filesystem::create_directories(tls);
        EXPECT_EQ(std::system(
                      ("sh " QELTCP_TEST_SOURCE_DIR "/make_tls_files.sh " + tls.string()).c_str()),
                  0);
        return tls;
    }

    // Programs bound to the server: UPPER and the unit-of-work programs of the test server's
    // module, the sample's ORDCALC and ORDHOST, and programs that show refusals.
    void writeTable(const std::string& address = "") {
        const std::string target = "providerURL=\"" +
                                   (address.empty() ? server->address() : address) +
                                   "\" serverid=" + kServerId + " remotecomtype=TCPIP";
        std::string table;
        for (const char* entry : {"UPPER", "SLOW", "NOTE", "FAIL"})
            table += std::string(":calllink applname=") + entry +
                     " library=srvprogs externalname=" + entry + " " + target + ".\n";
        table += ":calllink applname=UPPERSRV library=srvprogs externalname=UPPER " + target +
                 " luwcontrol=SERVER.\n";
        table += ":calllink applname=NOTEEBC library=srvprogs externalname=NOTE " + target +
                 " contable=EBCT.\n";
        table +=
            ":calllink applname=ORDCALC library=ordcalc externalname=ORDCALC " + target + ".\n";
        table += ":calllink applname=ORDHOST library=ordcalc externalname=ORDHOST " + target +
                 " contable=TUQCNCHS.\n";
        table +=
            ":calllink applname=HIDDEN library=srvhidden externalname=HIDDEN " + target + ".\n";
        table += ":calllink applname=OTHERSRV library=srvprogs externalname=UPPER providerURL=\"" +
                 (address.empty() ? server->address() : address) +
                 "\" serverid=ELSEWHERE remotecomtype=TCPIP.\n";
        writeFile(scratch.path() / "default.lnk", table);
    }

    int32_t call(SessionBlock* on, const char* program, std::vector<TextParameter>& parameters,
                 int32_t version = 1) {
        LinkageEntry record = linkageRecord(version, 0);  // bound by the table
        CallParameters p(parameters);
        return CMCALL(on, program, p.count(), p.data.data(), p.descriptions.data(), &record, &err);
    }
    int32_t call(const char* program, int32_t version = 1) {
        return call(session.get(), program, parameters, version);
    }
    int32_t callOrder(const char* program, OrderLine& line, int32_t version) {
        void* data[] = {line.item, &line.quantity, line.total};
        ParmDescriptionByte* descriptions[] = {line.itemDescription, line.quantityDescription,
                                               line.totalDescription};
        LinkageEntry record = linkageRecord(version, 0);
        return CMCALL(session.get(), program, 3, data, descriptions, &record, &err);
    }
    std::vector<std::string> journal() const { return linesOf(journalPath); }
    std::string insert(int n) const { return err.inserts[n - 1]; }

    ScratchDir scratch;
    std::filesystem::path journalPath = scratch.path() / "journal";
    ScopedEnv journalVariable{"QEL_SERVER_TEST_JOURNAL", journalPath.string()};
    ScopedEnv linkTable{"QELLINKTBL", (scratch.path() / "default.lnk").string()};
    ScopedEnv deadline{"QELTCP_DEADLINE_MS", std::nullopt};
    ScopedEnv caFile{"QELTCP_CA_FILE", std::nullopt};
    std::unique_ptr<ServerProcess> server;
    int configurations = 0;
    OpenSession session;
    Cmcomp err{};
    std::vector<TextParameter> parameters{TextParameter("abc"), TextParameter("xy")};
};

TEST_F(NetworkCallTest, ProgramsRunOnTheServerWithTheirParametersAndErrors) {
    ASSERT_EQ(call("UPPER"), 0) << err.reasonCode << " " << insert(1) << " " << insert(3);
    EXPECT_EQ(parameters[0].data, "ABC");
    EXPECT_EQ(parameters[1].data, "xy");

    // The program's own error record comes back whole, inserts included.
    EXPECT_EQ(call("FAIL"), 8);
    EXPECT_EQ(err.reasonCode, 7999);
    ASSERT_EQ(err.insertCount, 2);
    EXPECT_EQ(insert(1), "failed as asked");
    EXPECT_EQ(insert(2), std::string(QEL_INSERT_SIZE - 1, 'x'));

    // The sample program, without conversion: it works on the client's own formats.
    OrderLine line;
    ASSERT_EQ(callOrder("ORDCALC", line, 1), 0) << err.reasonCode << " " << insert(3);
    EXPECT_EQ(line.itemText(), "BLUE WIDGET PRICED      ");
    EXPECT_EQ(line.totalText(), "000003750");
}

TEST_F(NetworkCallTest, ConvertedCallsReachTheServerInItsFormat) {
    // ORDHOST only understands EBCDIC text, big-endian binary and EBCDIC zoned digits; the
    // client converts with the table module TUQCNCHS and gets its own formats back.
    OrderLine line;
    ASSERT_EQ(callOrder("ORDHOST", line, 2), 0) << err.reasonCode << " " << insert(3);
    EXPECT_EQ(line.itemText(), "BLUE WIDGET PRICED      ");
    EXPECT_EQ(line.quantity, 3);
    EXPECT_EQ(line.totalText(), "000003750");

    // A table file of the client: the server notes the bytes it got.
    qel::test::writeTableFile("EBCT");
    std::vector<TextParameter> text{TextParameter("AB 12")};
    ASSERT_EQ(call(session.get(), "NOTEEBC", text, 2), 0) << err.reasonCode << " " << insert(3);
    EXPECT_EQ(text[0].data, "AB 12");
    EXPECT_EQ(journal(), std::vector<std::string>{"note C1C240F1F2"});
}

TEST_F(NetworkCallTest, UnitsOfWorkEndOnTheServer) {
    ASSERT_EQ(call("UPPER"), 0);
    ASSERT_EQ(call("UPPER"), 0);
    ASSERT_EQ(CMCOMMIT(session.get(), &err), 0);
    ASSERT_EQ(call("UPPER"), 0);
    ASSERT_EQ(CMROLLBK(session.get(), &err), 0);
    EXPECT_EQ(journal(), (std::vector<std::string>{"commit", "rollback"}));

    // luwcontrol=SERVER: the server commits after each call; nothing is left to end.
    ASSERT_EQ(call("UPPERSRV"), 0);
    ASSERT_EQ(call("UPPERSRV"), 0);
    ASSERT_EQ(CMROLLBK(session.get(), &err), 0);
    EXPECT_EQ(journal(), (std::vector<std::string>{"commit", "rollback", "commit", "commit"}));

    // A session closed with its unit open is rolled back on the server.
    ASSERT_EQ(call("UPPER"), 0);
    CMCLOSE(session.release(), &err);
    EXPECT_EQ(waitForLines(journalPath, 5).back(), "rollback");
}

TEST_F(NetworkCallTest, AServerKilledInTheMiddleOfAUnitOfWorkIsReportedOnce) {
    ASSERT_EQ(call("UPPER"), 0);
    ASSERT_EQ(call("UPPER"), 0);
    const int port = server->port();
    server->kill();
    startServer({}, port);

    parameters[0].data = "def";
    EXPECT_EQ(call("UPPER"), 8);
    EXPECT_EQ(err.reasonCode, 7302);
    EXPECT_EQ(parameters[0].data, "def");  // nothing ran, nothing written
    // The caller rolls back and runs its unit of work again on the new server.
    EXPECT_EQ(CMROLLBK(session.get(), &err), 0);
    ASSERT_EQ(call("UPPER"), 0) << err.reasonCode << " " << insert(2);
    EXPECT_EQ(parameters[0].data, "DEF");
    ASSERT_EQ(CMCOMMIT(session.get(), &err), 0);
    EXPECT_EQ(journal(), std::vector<std::string>{"commit"});  // the lost unit never committed
}

TEST_F(NetworkCallTest, AnExpiredDeadlineFailsTheCallAndRollsItsUnitBack) {
    ASSERT_EQ(call("UPPER"), 0);
    {
        ScopedEnv shortDeadline{"QELTCP_DEADLINE_MS", "300"};
        OpenSession hurried;
        std::vector<TextParameter> none;
        EXPECT_EQ(call(hurried.get(), "SLOW", none), 8);
        EXPECT_EQ(err.reasonCode, 7301);
        EXPECT_EQ(insert(3), "300");
        // The program goes on until released; then its unit is rolled back on the server.
        writeFile(journalPath.string() + ".release", "");
        const auto lines = waitForLines(journalPath, 2);
        EXPECT_EQ(lines, (std::vector<std::string>{"enter SLOW", "rollback"}));
    }
    // Other sessions are not touched.
    ASSERT_EQ(CMCOMMIT(session.get(), &err), 0);
    EXPECT_EQ(waitForLines(journalPath, 3).back(), "commit");
}

TEST_F(NetworkCallTest, RefusedCallsChangeNoParameter) {
    struct Case {
        const char* program;
        const char* serverReason;
    } cases[] = {
        {"HIDDEN", "7311"},    // the module lies on the loader's path, in no module directory
        {"OTHERSRV", "7313"},  // another server id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(call(c.program), 8);
        EXPECT_EQ(err.reasonCode, 7303);
        EXPECT_NE(std::string(err.inserts[2]).find(c.serverReason), std::string::npos) << insert(3);
        EXPECT_EQ(parameters[0].data, "abc");
    }
    // The session goes on.
    EXPECT_EQ(call("UPPER"), 0);
}

TEST_F(NetworkCallTest, ACallLargerThanTheServerTakesIsRefusedAndTheUnitGoesOn) {
    restartServerWith("max-message-bytes = 2048\n");
    ASSERT_EQ(call("UPPER"), 0);
    std::vector<TextParameter> large{TextParameter(std::string(4096, 'q'))};
    EXPECT_EQ(call(session.get(), "UPPER", large), 8);
    EXPECT_EQ(err.reasonCode, 7053);
    EXPECT_EQ(large[0].data, std::string(4096, 'q'));
    // The unit of work of the first call is still there to commit.
    ASSERT_EQ(call("UPPER"), 0) << err.reasonCode;
    ASSERT_EQ(CMCOMMIT(session.get(), &err), 0) << err.reasonCode;
    EXPECT_EQ(journal(), std::vector<std::string>{"commit"});
}

TEST_F(NetworkCallTest, TwoSessionsRunSideBySide) {
    // Another client process's session enters SLOW and waits there; this session's call
    // runs meanwhile. Were the sessions served one after the other, the call would wait for
    // SLOW and run into its deadline.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::execl(QEL_CALL_ONCE_PROGRAM, QEL_CALL_ONCE_PROGRAM, "SLOW", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_EQ(waitForLines(journalPath, 1), std::vector<std::string>{"enter SLOW"});
    {
        ScopedEnv patience{"QELTCP_DEADLINE_MS", "30000"};
        OpenSession second;
        EXPECT_EQ(call(second.get(), "UPPER", parameters), 0) << err.reasonCode;
        EXPECT_EQ(parameters[0].data, "ABC");
    }
    writeFile(journalPath.string() + ".release", "");
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(NetworkCallTest, TlsServerIsReachedOnlyWithItsCertificateAuthority) {
    const std::filesystem::path tls = makeTlsFiles();
    restartServerWith("tls-cert = " + (tls / "server.pem").string() +
                      "\ntls-key = " + (tls / "server.key").string() + "\n");
    ScopedEnv serverName{"QELTCP_TLS_SERVER_NAME", "qel.test"};
    {
        ScopedEnv wrongAuthority{"QELTCP_CA_FILE", (tls / "other-ca.pem").string()};
        ScopedEnv briefly{"QELTCP_CONNECT_TIMEOUT_MS", "2000"};  // every handshake fails
        OpenSession refused;
        EXPECT_EQ(call(refused.get(), "UPPER", parameters), 8);
        EXPECT_EQ(err.reasonCode, 7300);
        EXPECT_EQ(parameters[0].data, "abc");
    }
    ScopedEnv rightAuthority{"QELTCP_CA_FILE", (tls / "ca.pem").string()};
    OpenSession trusted;
    EXPECT_EQ(call(trusted.get(), "UPPER", parameters), 0) << err.reasonCode << " " << insert(2);
    EXPECT_EQ(parameters[0].data, "ABC");
}

TEST_F(NetworkCallTest, AServerThatRequiresClientCertificatesTakesOnlyThoseItsCaSigned) {
    const std::filesystem::path tls = makeTlsFiles();
    restartServerWith("tls-cert = " + (tls / "server.pem").string() +
                      "\ntls-key = " + (tls / "server.key").string() +
                      "\nclient-ca = " + (tls / "ca.pem").string() + "\n");
    ScopedEnv serverName{"QELTCP_TLS_SERVER_NAME", "qel.test"};
    ScopedEnv authority{"QELTCP_CA_FILE", (tls / "ca.pem").string()};
    {
        ScopedEnv briefly{"QELTCP_CONNECT_TIMEOUT_MS", "2000"};
        OpenSession anonymous;
        EXPECT_EQ(call(anonymous.get(), "UPPER", parameters), 8);
        EXPECT_EQ(err.reasonCode, 7300) << insert(2);
        EXPECT_EQ(parameters[0].data, "abc");
    }
    ScopedEnv certificate{"QELTCP_CERT_FILE", (tls / "client.pem").string()};
    ScopedEnv key{"QELTCP_KEY_FILE", (tls / "client.key").string()};
    OpenSession known;
    EXPECT_EQ(call(known.get(), "UPPER", parameters), 0) << err.reasonCode << " " << insert(2);
    EXPECT_EQ(parameters[0].data, "ABC");
}

// A peer that is no program server: it accepts each connection, answers with bytes that
// are not HTTP/2 and closes.
class GarbagePeer {
  public:
    GarbagePeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stopping_) {
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection < 0) return;
                const char garbage[] = "HTTP/1.1 200 OK\r\n\r\n\x00\x00\x12\x04garbage";
                [[maybe_unused]] auto sent =
                    ::send(connection, garbage, sizeof garbage, MSG_NOSIGNAL);
                ::close(connection);
            }
        });
    }
    ~GarbagePeer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

TEST_F(NetworkCallTest, APeerThatAnswersGarbageIsAReasonCodeAndNoChange) {
    GarbagePeer peer;
    writeTable(peer.address());
    ScopedEnv briefly{"QELTCP_CONNECT_TIMEOUT_MS", "2000"};
    OpenSession fooled;
    EXPECT_EQ(call(fooled.get(), "UPPER", parameters), 8);
    EXPECT_EQ(err.reasonCode, 7300) << insert(2);
    EXPECT_EQ(parameters[0].data, "abc");
    EXPECT_EQ(parameters[1].data, "xy");
}

}  // namespace
