// grpc.health.v1.Health for qelserver: SERVING while the server takes calls, NOT_SERVING
// once it drains. The server's own synchronous service rather than gRPC's built-in one,
// whose callback machinery adds polling threads that slow every program call.
// The whole server answers to the empty service name and to qel.remote.v1.ProgramServer.
#pragma once

#include <condition_variable>
#include <mutex>

#include "health.grpc.pb.h"

namespace qel::server {

class HealthService final : public grpc::health::v1::Health::Service {
  public:
    void setServing(bool serving);
    // Ends every Watch: the server is stopping.
    void shutdown();

    grpc::Status Check(grpc::ServerContext* context,
                       const grpc::health::v1::HealthCheckRequest* request,
                       grpc::health::v1::HealthCheckResponse* response) override;
    grpc::Status Watch(grpc::ServerContext* context,
                       const grpc::health::v1::HealthCheckRequest* request,
                       grpc::ServerWriter<grpc::health::v1::HealthCheckResponse>* writer) override;

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool serving_ = false;
    bool shutdown_ = false;
};

}  // namespace qel::server
