#include "server_stream.h"

#include <cstdint>

namespace qel::tcp {

namespace {

// Waiting for the final status of a stream that has already ended on the server.
constexpr std::chrono::seconds kStatusWait{5};
// Polls of the completion queue that find nothing before an idle stream counts as whole.
constexpr int kIdlePolls = 2;

void* tagOf(int tag) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(tag) + 1);
}

int tagIndex(void* tag) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(tag) - 1);
}

}  // namespace

ServerStream::ServerStream(const std::shared_ptr<grpc::Channel>& channel) : stub_(channel) {}

ServerStream::~ServerStream() {
    if (stream_ != nullptr) {
        if (!ended_) cancel();
        drain();
    }
    queue_.Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (queue_.Next(&tag, &ok)) {
    }
}

void ServerStream::post(Tag tag) {
    operations_[tag] = {true, false};
}

bool ServerStream::await(Tag tag, Deadline deadline) {
    while (operations_[tag].pending) {
        void* got = nullptr;
        bool ok = false;
        if (deadline) {
            const auto next = queue_.AsyncNext(&got, &ok, *deadline);
            if (next != grpc::CompletionQueue::GOT_EVENT) return false;
        } else if (!queue_.Next(&got, &ok)) {
            return false;
        }
        const int index = tagIndex(got);
        if (index >= 0 && index < kTagCount) operations_[index] = {false, ok};
    }
    return true;
}

void ServerStream::drain() {
    for (int tag = 0; tag < kTagCount; ++tag) await(static_cast<Tag>(tag), std::nullopt);
}

StreamOutcome ServerStream::start(Deadline deadline) {
    stream_ = stub_.PrepareAsyncSession(&context_, &queue_);
    post(kStart);
    stream_->StartCall(tagOf(kStart));
    if (!await(kStart, deadline)) {
        cancel();
        return StreamOutcome::kTimedOut;
    }
    started_ = true;
    if (!operations_[kStart].ok) return broken();
    post(kRead);
    stream_->Read(&incoming_, tagOf(kRead));
    return StreamOutcome::kOk;
}

StreamOutcome ServerStream::exchange(const remote::v1::ClientMessage& request,
                                     remote::v1::ServerMessage& reply, Deadline deadline) {
    if (!usable() || endedWhileIdle()) return StreamOutcome::kNotSent;
    post(kWrite);
    stream_->Write(request, tagOf(kWrite));
    if (!await(kWrite, deadline)) {
        cancel();
        return StreamOutcome::kTimedOut;
    }
    if (!operations_[kWrite].ok) {
        broken();
        return StreamOutcome::kNotSent;  // a write fails only on a stream that has ended
    }
    if (!await(kRead, deadline)) {
        cancel();
        return StreamOutcome::kTimedOut;
    }
    if (!operations_[kRead].ok) return broken();
    reply = std::move(incoming_);
    incoming_.Clear();
    post(kRead);
    stream_->Read(&incoming_, tagOf(kRead));
    return StreamOutcome::kOk;
}

bool ServerStream::endedWhileIdle() {
    if (!usable()) return true;
    // Take what has completed without waiting. One poll may only handle the connection's
    // news and queue the read's completion, which the next poll takes.
    for (int quiet = 0; quiet < kIdlePolls;) {
        void* got = nullptr;
        bool ok = false;
        // A deadline already past: gRPC rounds a deadline of "now" up to the next whole
        // millisecond and would sleep that long in every poll.
        if (queue_.AsyncNext(&got, &ok, gpr_inf_past(GPR_CLOCK_MONOTONIC)) !=
            grpc::CompletionQueue::GOT_EVENT) {
            ++quiet;
            continue;
        }
        const int index = tagIndex(got);
        if (index >= 0 && index < kTagCount) operations_[index] = {false, ok};
    }
    if (operations_[kRead].pending) return false;
    broken();
    return true;
}

StreamOutcome ServerStream::broken() {
    if (!operations_[kRead].pending && operations_[kRead].ok) {
        // A message arrived that answers nothing: the conversation is out of step.
        cancel();
        status_ = grpc::Status(grpc::StatusCode::INTERNAL,
                               "the server sent a message that answers no request");
        return StreamOutcome::kBroken;
    }
    collectStatus();
    return StreamOutcome::kBroken;
}

void ServerStream::collectStatus() {
    if (!finishPosted_) {
        finishPosted_ = true;
        post(kFinish);
        stream_->Finish(&status_, tagOf(kFinish));
    }
    if (!await(kFinish, Clock::now() + kStatusWait)) {
        context_.TryCancel();
        await(kFinish, std::nullopt);
    }
    ended_ = true;
}

void ServerStream::finish(Deadline deadline) {
    if (!usable()) return;
    post(kWritesDone);
    stream_->WritesDone(tagOf(kWritesDone));
    if (!await(kWritesDone, deadline)) {
        cancel();
        return;
    }
    collectStatus();
}

void ServerStream::cancel() {
    if (stream_ == nullptr) return;
    context_.TryCancel();
    if (!finishPosted_) {
        finishPosted_ = true;
        post(kFinish);
        stream_->Finish(&status_, tagOf(kFinish));
    }
    await(kFinish, std::nullopt);
    ended_ = true;
}

}  // namespace qel::tcp
