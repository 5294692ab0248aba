/*
 * Runs each Session stream on its own thread and answers its messages through a ProgramSession,
 * while a mutex-guarded map records every live stream's context and whether it is busy with a
 * message. enter and leave bracket the whole stream. startWork and endWork bracket each message,
 * and both read the shared draining flag, so a message that started before a drain still finishes
 * and writes its reply. beginDrain cancels only idle streams and cancelAll cancels every stream.
 * waitUntilNoSessions blocks on the condition variable that leave notifies.
 */
#include "program_service.h"

#include "qel_remote/reasons.h"

namespace qel::server {

namespace v1 = qel::remote::v1;

ProgramService::ProgramService(SessionServices& services) : services_(services) {}

bool ProgramService::enter(std::uint64_t id, grpc::ServerContext* context) {
    const std::lock_guard lock(mutex_);
    if (draining_) return false;
    // leave erases this entry before Session returns, so beginDrain and cancelAll only reach
    // contexts whose call is still running.
    sessions_[id] = ActiveSession{context, false};
    return true;
}

void ProgramService::leave(std::uint64_t id) {
    {
        const std::lock_guard lock(mutex_);
        sessions_.erase(id);
    }
    // The notify comes after the lock is released; waitUntilNoSessions checks emptiness again
    // under the lock.
    sessionsChanged_.notify_all();
}

bool ProgramService::startWork(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    if (draining_) return false;
    sessions_[id].busy = true;
    return true;
}

bool ProgramService::endWork(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    sessions_[id].busy = false;
    // The busy flag made beginDrain skip this stream, so a drain that began during the message is
    // reported here instead.
    return !draining_;
}

bool ProgramService::isDraining() {
    const std::lock_guard lock(mutex_);
    return draining_;
}

void ProgramService::beginDrain() {
    const std::lock_guard lock(mutex_);
    draining_ = true;
    // An idle stream would wait for its client forever: it ends now, and its unit with it.
    for (auto& [id, session] : sessions_)
        if (!session.busy) session.context->TryCancel();
}

void ProgramService::cancelAll() {
    const std::lock_guard lock(mutex_);
    draining_ = true;
    for (auto& [id, session] : sessions_) session.context->TryCancel();
}

bool ProgramService::waitUntilNoSessions(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate is evaluated on wake and at the deadline, so the result is true exactly when
    // the map is empty at that moment.
    return sessionsChanged_.wait_until(lock, deadline, [this] { return sessions_.empty(); });
}

grpc::Status ProgramService::Session(
    grpc::ServerContext* context,
    grpc::ServerReaderWriter<v1::ServerMessage, v1::ClientMessage>* stream) {
    // The pre-increment on the atomic gives each concurrent stream its own id, starting at 1.
    const std::uint64_t id = ++lastSessionId_;
    const Refusal draining{qel::remote::kReasonDraining, {services_.identity.serverId}};
    ProgramSession session(services_, id, context->peer());
    v1::ClientMessage message;
    // A refused stream still reads one message, so the refusal can carry that message's number; a
    // client that sends nothing gets only the status.
    if (!enter(id, context)) {
        if (stream->Read(&message)) stream->Write(session.refuse(message.number(), draining));
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is shutting down");
    }
    services_.log.debug("session " + std::to_string(id) + " started from " + context->peer());
    bool drained = false;
    while (!session.closed() && stream->Read(&message)) {
        if (!startWork(id)) {
            stream->Write(session.refuse(message.number(), draining));
            drained = true;
            break;
        }
        const v1::ServerMessage reply = session.answer(message);
        const bool written = stream->Write(reply);
        // Draining began while the message was carried out: its reply is the stream's last.
        drained = !endWork(id);
        if (!written || drained) break;
    }
    // The reason is chosen in order: draining first, then cancellation, then a client that stopped
    // sending; rolling back here logs that reason rather than the destructor's generic one.
    if (!session.closed())
        session.rollBackOpenUnit(drained || isDraining() ? "the server is shutting down"
                                 : context->IsCancelled() ? "the stream was cancelled"
                                                          : "the stream ended without Close");
    leave(id);
    // A drained stream ends with UNAVAILABLE even though its last reply was written.
    if (drained) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is shutting down");
    return grpc::Status::OK;
}

}  // namespace qel::server
