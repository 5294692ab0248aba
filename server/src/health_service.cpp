/*
 * Answers gRPC health checks from one serving flag guarded by a mutex. setServing and shutdown
 * change the state under the lock and then wake every waiting Watch. Check reads the flag once.
 * Watch streams a status each time the flag changes, until the client cancels, a write fails or
 * shutdown is called.
 */
#include "health_service.h"

#include <chrono>
#include <string_view>

namespace qel::server {

namespace {

using grpc::health::v1::HealthCheckResponse;

bool isOurs(std::string_view service) {
    // The empty name stands for the whole server.
    return service.empty() || service == "qel.remote.v1.ProgramServer";
}

}  // namespace

void HealthService::setServing(bool serving) {
    {
        const std::lock_guard guard(lock_);
        serving_ = serving;
    }
    changed_.notify_all();
}

void HealthService::shutdown() {
    {
        const std::lock_guard guard(lock_);
        shutdown_ = true;
        // After shutdown, every later Check also reports NOT_SERVING.
        serving_ = false;
    }
    changed_.notify_all();
}

grpc::Status HealthService::Check(grpc::ServerContext*,
                                  const grpc::health::v1::HealthCheckRequest* request,
                                  HealthCheckResponse* response) {
    if (!isOurs(request->service()))
        return grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service");
    const std::lock_guard guard(lock_);
    response->set_status(serving_ ? HealthCheckResponse::SERVING
                                  : HealthCheckResponse::NOT_SERVING);
    return grpc::Status::OK;
}

grpc::Status HealthService::Watch(grpc::ServerContext* context,
                                  const grpc::health::v1::HealthCheckRequest* request,
                                  grpc::ServerWriter<HealthCheckResponse>* writer) {
    HealthCheckResponse response;
    // An unknown service gets one SERVICE_UNKNOWN. The stream then stays open and sends nothing
    // more until it is cancelled or shutdown is called.
    if (!isOurs(request->service())) {
        response.set_status(HealthCheckResponse::SERVICE_UNKNOWN);
        writer->Write(response);
    }
    std::unique_lock guard(lock_);
    bool sent = false;
    bool sentServing = false;
    while (!context->IsCancelled()) {
        // The first pass always sends the current state, and after that only a change is sent, so
        // setServing with the same value writes nothing.
        if (isOurs(request->service()) && (!sent || sentServing != serving_)) {
            sentServing = serving_;
            sent = true;
            response.set_status(sentServing ? HealthCheckResponse::SERVING
                                            : HealthCheckResponse::NOT_SERVING);
            // The lock is dropped during Write, which may block on a slow client, so setServing
            // and Check are not held up.
            guard.unlock();
            const bool written = writer->Write(response);
            guard.lock();
            if (!written) break;
        }
        // This is tested after the send, so a watcher that last saw SERVING gets NOT_SERVING
        // before its stream ends.
        if (shutdown_) break;
        // Cancellation is not signalled to the condition: look again now and then.
        changed_.wait_for(guard, std::chrono::milliseconds(500));
    }
    return grpc::Status::OK;
}

}  // namespace qel::server
