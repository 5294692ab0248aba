/*
 * Test helpers for a server started in the test's own process. TestServer starts it on a port the
 * system picks and collects its log in memory. TestSession drives one Session stream on a channel
 * to that server, numbering each message, and turns any stream failure into an empty reply with
 * the session marked finished. Journal creates a fresh folder, names the journal path in the
 * environment before the server or programs are started, and removes the folder when it is
 * destroyed.
 */
#include "server_test_support.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <grpcpp/generic/generic_stub.h>

namespace server_testing {

// Builds the bytes from the size alone: a leading byte, the size as four little-endian bytes, a
// fixed byte, the low two size bytes, then a closing byte; for size 3 that is F3 03 00 00 00 02 03
// 00 FF.
std::string descriptionFor(std::size_t size) {
    std::string description;
    description.push_back(static_cast<char>(0xF3));
    for (int shift = 0; shift < 32; shift += 8)
        description.push_back(static_cast<char>((size >> shift) & 0xFF));
    description.push_back(static_cast<char>(0x02));
    description.push_back(static_cast<char>(size & 0xFF));
    description.push_back(static_cast<char>((size >> 8) & 0xFF));
    description.push_back(static_cast<char>(0xFF));
    return description;
}

v1::Parameter textParameter(const std::string& text) {
    v1::Parameter parameter;
    parameter.set_description(descriptionFor(text.size()));
    parameter.set_data(text);
    return parameter;
}

Journal::Journal() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qelserver-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the pattern buffer itself, so the folder name is read back
    // from its result.
    folder_ = ::mkdtemp(pattern.data());
    path_ = folder_ + "/journal";
    ::setenv("QEL_SERVER_TEST_JOURNAL", path_.c_str(), 1);
}

Journal::~Journal() {
    ::unsetenv("QEL_SERVER_TEST_JOURNAL");
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the folder is already gone.
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> Journal::lines() const {
    std::vector<std::string> result;
    // The file is reread on every call; while it does not exist yet, the result is empty.
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

std::vector<std::string> Journal::waitForLines(std::size_t count) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Polls every 10 ms; after the minute it returns what is there, which may be fewer than
    // `count` lines.
    while (lines().size() < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lines();
}

void Journal::release() const {
    std::ofstream(path_ + ".release") << "go\n";
}

qel::server::ServerConfig TestServer::defaultConfig() {
    qel::server::ServerConfig config;
    // Port 0 lets the system choose a free port; port() reads back the one in use.
    config.listen = "127.0.0.1:0";
    config.serverId = kServerId;
    config.moduleDirectories = {QEL_SERVER_PROGRAMS_DIR};
    config.logLevel = qel::server::LogLevel::kDebug;
    return config;
}

TestServer::TestServer(qel::server::ServerConfig config)
    : log_(qel::server::LogLevel::kDebug, logText_) {
    std::string error;
    server_ = qel::server::RunningServer::start(config, log_, error);
    if (!server_) throw std::runtime_error("the test server did not start: " + error);
}

std::shared_ptr<grpc::Channel> TestServer::channel() const {
    return grpc::CreateChannel(address(), grpc::InsecureChannelCredentials());
}

TestSession::TestSession(const TestServer& server) : TestSession(server.channel()) {}

TestSession::TestSession(const std::shared_ptr<grpc::Channel>& channel)
    : stub_(v1::ProgramServer::NewStub(channel)) {
    // Generous: the machine may be loaded; no test waits for this deadline.
    context_.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(3));
    stream_ = stub_->Session(&context_);
}

TestSession::~TestSession() {
    // A session left open is cancelled so the stream does not outlive the test.
    if (!finished_) abandon();
}

v1::ServerMessage TestSession::send(v1::ClientMessage message, std::uint64_t number) {
    // An explicit number does not advance next_: on a fresh session, send(m) uses 1, send(m, 7)
    // uses 7, and the next send(m) uses 2.
    message.set_number(number != 0 ? number : next_);
    if (number == 0) ++next_;
    v1::ServerMessage reply;
    // A failed write or read finishes the stream, and the default reply has no body set, which is
    // how callers detect a refused or broken session.
    if (!stream_->Write(message) || !stream_->Read(&reply)) {
        finished_ = true;
        stream_->Finish().IgnoreError();
        return v1::ServerMessage();
    }
    return reply;
}

v1::ServerMessage TestSession::open(const std::string& serverId) {
    v1::ClientMessage message;
    message.mutable_open()->set_server_id(serverId);
    message.mutable_open()->set_client("test");
    return send(message);
}

v1::Call callOf(const std::string& library, const std::string& entry,
                const std::vector<v1::Parameter>& parameters) {
    v1::Call call;
    // Every call built here names program PGM1; only library, entry and parameters vary.
    call.set_program("PGM1");
    call.set_library(library);
    call.set_external_name(entry);
    for (const auto& parameter : parameters) *call.add_parameters() = parameter;
    return call;
}

v1::ServerMessage TestSession::call(const std::string& library, const std::string& entry,
                                    const std::vector<v1::Parameter>& parameters,
                                    bool commitAfterCall, const std::string& serverId) {
    v1::ClientMessage message;
    *message.mutable_call() = callOf(library, entry, parameters);
    message.mutable_call()->set_commit_after_call(commitAfterCall);
    message.mutable_call()->set_server_id(serverId);
    return send(message);
}

v1::ServerMessage TestSession::endUnit(v1::EndUnit::Action action) {
    v1::ClientMessage message;
    message.mutable_end_unit()->set_action(action);
    return send(message);
}

v1::ServerMessage TestSession::close() {
    v1::ClientMessage message;
    message.mutable_close();
    v1::ServerMessage reply = send(message);
    // WritesDone then Finish ends the stream from the client side after the Close reply has been
    // read.
    stream_->WritesDone();
    stream_->Finish().IgnoreError();
    finished_ = true;
    return reply;
}

void TestSession::abandon() {
    // Cancelling first lets Finish return without waiting for the server.
    context_.TryCancel();
    stream_->Finish().IgnoreError();
    finished_ = true;
}

int healthStatus(const TestServer& server) {
    grpc::GenericStub stub(server.channel());
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(1));
    grpc::Slice empty(std::string{});  // HealthCheckRequest with no service: the server
    grpc::ByteBuffer request(&empty, 1);
    grpc::ByteBuffer response;
    // The completion callback runs on a gRPC thread; the promise carries its status back so this
    // function blocks until the call ends.
    std::promise<grpc::Status> done;
    stub.UnaryCall(&context, "/grpc.health.v1.Health/Check", grpc::StubOptions(), &request,
                   &response, [&](grpc::Status status) { done.set_value(status); });
    if (!done.get_future().get().ok()) return -1;
    std::vector<grpc::Slice> slices;
    if (!response.Dump(&slices).ok()) return -1;
    std::string bytes;
    for (const grpc::Slice& slice : slices)
        bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
    // HealthCheckResponse: field 1 (status), a varint below 128.
    if (bytes.size() != 2 || bytes[0] != 0x08) return -1;
    // Any response other than exactly these two bytes, an empty one included, gives -1.
    return bytes[1];
}

}  // namespace server_testing
