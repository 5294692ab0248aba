// A program server in the test process, for tests of the network driver (and of anything
// else that talks to a program server): it speaks the ProgramServer conversation, logs
// what it receives, and answers as the test steers it.
//
// Without steering it opens every stream, answers each Call with the parameters it got
// (the test's `program` can change them), ends units of work and closes. A unit of work
// is open on a stream from a Call without commit_after_call to the next EndUnit; a stream
// that ends with one open logs "ROLLBACK-BY-END".
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qel_remote.grpc.pb.h"

namespace qel::tcp::testing {

using remote::v1::ClientMessage;
using remote::v1::ServerMessage;

// What the server does with one message.
enum class Step {
    kReply,   // sends the reply as it stands
    kHangUp,  // ends the stream without a reply
};

// Lets a test change the reply to a message before it goes out.
using Steering = std::function<Step(const ClientMessage& request, ServerMessage& reply)>;

struct TlsFiles {
    std::string certPem, keyPem;
};

class FakeProgramServer final : public remote::v1::ProgramServer::Service {
  public:
    // Listens on 127.0.0.1, on `port` or a free port when 0.
    explicit FakeProgramServer(int port = 0, const TlsFiles* tls = nullptr) {
        grpc::ServerBuilder builder;
        std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
        if (tls != nullptr) {
            grpc::SslServerCredentialsOptions options;
            options.pem_key_cert_pairs.push_back({tls->keyPem, tls->certPem});
            credentials = grpc::SslServerCredentials(options);
        }
        builder.AddListeningPort("127.0.0.1:" + std::to_string(port), credentials, &port_);
        builder.RegisterService(this);
        server_ = builder.BuildAndStart();
    }
    ~FakeProgramServer() override { stop(); }

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    bool running() const { return server_ != nullptr; }

    // Ends every stream at once (the server is gone) and stops listening.
    void stop() {
        if (server_ == nullptr) return;
        server_->Shutdown(std::chrono::system_clock::now());
        server_->Wait();
        server_.reset();
    }

    void steer(Steering steering) {
        std::lock_guard guard(lock_);
        steering_ = std::move(steering);
    }
    // Holds every reply to a Call for `delay`, or until the client cancels the stream.
    void delayCalls(std::chrono::milliseconds delay) {
        std::lock_guard guard(lock_);
        callDelay_ = delay;
    }

    std::vector<std::string> log() const {
        std::lock_guard guard(lock_);
        return log_;
    }
    // The parameters' data of every Call received, in order.
    std::vector<std::vector<std::string>> callData() const {
        std::lock_guard guard(lock_);
        return callData_;
    }
    // Waits until the log has a line `line` (the server's threads write it).
    bool waitForLine(const std::string& line,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock guard(lock_);
        return logged_.wait_for(guard, timeout, [&] {
            for (const std::string& each : log_)
                if (each == line) return true;
            return false;
        });
    }

    grpc::Status Session(grpc::ServerContext* context,
                         grpc::ServerReaderWriter<ServerMessage, ClientMessage>* stream) override {
        ClientMessage request;
        bool unitOpen = false;
        while (stream->Read(&request)) {
            ServerMessage reply = defaultReply(request, unitOpen);
            if (request.has_call() && !waitOutDelay(*context)) {
                write("CANCELLED");
                break;
            }
            Steering steering;
            {
                std::lock_guard guard(lock_);
                steering = steering_;
            }
            if (steering && steering(request, reply) == Step::kHangUp) {
                write("HANG-UP");
                break;
            }
            stream->Write(reply);
            if (request.has_close()) return grpc::Status::OK;
        }
        if (unitOpen) write("ROLLBACK-BY-END");
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the fake server ended the stream");
    }

  private:
    void write(std::string line) {
        std::lock_guard guard(lock_);
        log_.push_back(std::move(line));
        logged_.notify_all();
    }

    ServerMessage defaultReply(const ClientMessage& request, bool& unitOpen) {
        ServerMessage reply;
        reply.set_number(request.number());
        switch (request.body_case()) {
            case ClientMessage::kOpen:
                write("OPEN " + request.open().server_id());
                reply.mutable_opened()->set_server_id(request.open().server_id());
                reply.mutable_opened()->set_server_instance("fake");
                break;
            case ClientMessage::kCall: {
                const auto& call = request.call();
                write("CALL " + call.program() + " " + call.library() + " " + call.external_name() +
                      " " + call.server_id() + (call.commit_after_call() ? " commit" : ""));
                std::vector<std::string> data;
                for (const auto& parameter : call.parameters()) {
                    data.push_back(parameter.data());
                    reply.mutable_call()->add_data(parameter.data());
                }
                {
                    std::lock_guard guard(lock_);
                    callData_.push_back(std::move(data));
                }
                unitOpen = !call.commit_after_call();
                if (call.commit_after_call()) write("COMMIT-AFTER-CALL");
                break;
            }
            case ClientMessage::kEndUnit: {
                const bool commit = request.end_unit().action() == remote::v1::EndUnit::COMMIT;
                write(commit ? "COMMIT" : "ROLLBACK");
                unitOpen = false;
                reply.mutable_end_unit()->set_result(0);
                break;
            }
            case ClientMessage::kClose:
                write("CLOSE");
                if (unitOpen) write("ROLLBACK-BY-CLOSE");
                unitOpen = false;
                reply.mutable_closed();
                break;
            default:
                break;
        }
        return reply;
    }

    // False when the client cancelled the stream while the reply was held.
    bool waitOutDelay(grpc::ServerContext& context) {
        std::chrono::milliseconds delay;
        {
            std::lock_guard guard(lock_);
            delay = callDelay_;
        }
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
            if (context.IsCancelled()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !context.IsCancelled();
    }

    mutable std::mutex lock_;
    std::condition_variable logged_;
    std::vector<std::string> log_;
    std::vector<std::vector<std::string>> callData_;
    Steering steering_;
    std::chrono::milliseconds callDelay_{0};
    int port_ = 0;
    std::unique_ptr<grpc::Server> server_;
};

}  // namespace qel::tcp::testing
