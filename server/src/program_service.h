// The gRPC service ProgramServer: one ProgramSession per Session stream, run in the
// stream's own thread (so sessions run side by side, the calls of one session in turn).
// Draining stops new sessions and calls (7314), lets a call in flight finish and send its
// reply, and ends idle streams at once; every stream that ends rolls its unit back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "program_session.h"
#include "qel_remote.grpc.pb.h"

namespace qel::server {

class ProgramService final : public qel::remote::v1::ProgramServer::Service {
public:
    explicit ProgramService(SessionServices& services);

    grpc::Status Session(
        grpc::ServerContext* context,
        grpc::ServerReaderWriter<qel::remote::v1::ServerMessage, qel::remote::v1::ClientMessage>*
            stream) override;

    // Starts draining: idle sessions are cancelled, busy ones end after their reply.
    void beginDrain();
    // Cancels every session that is still there (the drain time is over).
    void cancelAll();
    // Waits until no session is left or `deadline` passes; true when none is left.
    bool waitUntilNoSessions(std::chrono::steady_clock::time_point deadline);

private:
    struct ActiveSession {
        grpc::ServerContext* context = nullptr;
        bool busy = false;  // a message is being carried out
    };
    // Registers a new session; false when the server is draining.
    bool enter(std::uint64_t id, grpc::ServerContext* context);
    void leave(std::uint64_t id);
    // Marks the session busy; false when the server is draining.
    bool startWork(std::uint64_t id);
    // Marks the session idle; false when the server began draining meanwhile.
    bool endWork(std::uint64_t id);
    bool isDraining();

    SessionServices& services_;
    std::atomic<std::uint64_t> lastSessionId_{0};
    std::mutex mutex_;
    std::condition_variable sessionsChanged_;
    bool draining_ = false;
    std::map<std::uint64_t, ActiveSession> sessions_;
};

}  // namespace qel::server
