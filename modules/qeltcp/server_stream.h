// One stream `Session` to one server, driven through the asynchronous gRPC API on a
// completion queue of its own, so that every wait has a deadline and a stream that
// overruns it is cancelled from the waiting thread itself (no timer thread). A read is
// kept posted between exchanges: a stream that breaks while idle is seen before the next
// message is sent.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "qel_remote.grpc.pb.h"

namespace qel::tcp {

using Clock = std::chrono::system_clock;
using Deadline = std::optional<Clock::time_point>;  // nothing: wait as long as it takes

enum class StreamOutcome {
    kOk,
    kNotSent,   // the stream had ended before the request went out; status() says why
    kBroken,    // the stream ended after the request went out; status() says why
    kTimedOut,  // the deadline passed; the stream was cancelled
};

class ServerStream {
  public:
    explicit ServerStream(const std::shared_ptr<grpc::Channel>& channel);
    ~ServerStream();
    ServerStream(const ServerStream&) = delete;
    ServerStream& operator=(const ServerStream&) = delete;

    // Starts the stream (fails at once when the channel has no connection).
    StreamOutcome start(Deadline deadline);
    // Sends `request` and waits for the next message from the server into `reply`.
    StreamOutcome exchange(const remote::v1::ClientMessage& request,
                           remote::v1::ServerMessage& reply, Deadline deadline);
    // Half-closes and collects the final status, waiting until `deadline` at most.
    void finish(Deadline deadline);
    // Ends the stream at once; the server sees it cancelled.
    void cancel();

    bool usable() const { return started_ && !ended_; }
    // The final status once the stream ended.
    const grpc::Status& status() const { return status_; }

  private:
    enum Tag : int { kStart = 0, kWrite, kRead, kWritesDone, kFinish, kTagCount };
    struct Operation {
        bool pending = false;
        bool ok = false;
    };

    void post(Tag tag);
    // Waits until `tag` completed; false when the deadline passed first.
    bool await(Tag tag, Deadline deadline);
    // Whether the stream ended (or the server sent something unasked) since the last
    // exchange; does not wait.
    bool endedWhileIdle();
    void drain();
    void collectStatus();
    StreamOutcome broken();

    grpc::CompletionQueue queue_;
    remote::v1::ProgramServer::Stub stub_;
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientAsyncReaderWriter<remote::v1::ClientMessage,
                                                  remote::v1::ServerMessage>>
        stream_;
    Operation operations_[kTagCount];
    remote::v1::ServerMessage incoming_;
    grpc::Status status_;
    bool started_ = false;
    bool ended_ = false;
    bool finishPosted_ = false;
};

}  // namespace qel::tcp
