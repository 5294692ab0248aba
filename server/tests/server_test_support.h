// What the server's tests share: a server started in the test's process on a free port,
// a client session on it, parameters with their descriptions, and the fixture programs'
// journal.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "qel_remote.grpc.pb.h"
#include "running_server.h"

namespace server_testing {

namespace v1 = qel::remote::v1;

inline constexpr const char* kServerId = "TESTSRV";

// A description of `size` bytes of data: the size code, the size, one character item, the
// end code.
std::string descriptionFor(std::size_t size);
v1::Parameter textParameter(const std::string& text);

// The journal file of the fixture programs, in a fresh folder, named in the environment.
class Journal {
public:
    Journal();
    ~Journal();
    std::string path() const { return path_; }
    std::vector<std::string> lines() const;
    // Waits (at most a minute) until the journal holds `count` lines; the lines.
    std::vector<std::string> waitForLines(std::size_t count) const;
    void release() const;  // lets SLOW return
    std::string folder() const { return folder_; }

private:
    std::string folder_;
    std::string path_;
};

class TestServer {
public:
    explicit TestServer(qel::server::ServerConfig config = defaultConfig());
    static qel::server::ServerConfig defaultConfig();
    qel::server::RunningServer& server() { return *server_; }
    int port() const { return server_->port(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(server_->port()); }
    std::shared_ptr<grpc::Channel> channel() const;
    std::string log() const { return logText_.str(); }

private:
    std::ostringstream logText_;
    qel::server::ServerLog log_;
    std::unique_ptr<qel::server::RunningServer> server_;
};

// One client session (one Session stream), numbering its messages itself.
class TestSession {
public:
    explicit TestSession(const TestServer& server);
    explicit TestSession(const std::shared_ptr<grpc::Channel>& channel);
    ~TestSession();

    // Sends `message` with the next number (or `number` when given) and reads the reply.
    v1::ServerMessage send(v1::ClientMessage message, std::uint64_t number = 0);
    v1::ServerMessage open(const std::string& serverId = kServerId);
    v1::ServerMessage call(const std::string& library, const std::string& entry,
                           const std::vector<v1::Parameter>& parameters = {},
                           bool commitAfterCall = false, const std::string& serverId = "");
    v1::ServerMessage endUnit(v1::EndUnit::Action action);
    v1::ServerMessage close();
    // Ends the stream without Close: the client is gone.
    void abandon();
    bool finished() const { return finished_; }

private:
    std::unique_ptr<v1::ProgramServer::Stub> stub_;
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientReaderWriter<v1::ClientMessage, v1::ServerMessage>> stream_;
    std::uint64_t next_ = 1;
    bool finished_ = false;
};

// The status the grpc.health.v1 service gives for the whole server: 1 SERVING,
// 2 NOT_SERVING; -1 when the check fails.
int healthStatus(const TestServer& server);

v1::Call callOf(const std::string& library, const std::string& entry,
                const std::vector<v1::Parameter>& parameters = {});

}  // namespace server_testing
