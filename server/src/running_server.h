// A started program server: the gRPC server with the program service and the health
// service, listening on the configured address (with TLS when configured), until drained.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <grpcpp/grpcpp.h>

#include "health_service.h"
#include "program_catalog.h"
#include "program_service.h"
#include "server_config.h"
#include "server_log.h"

namespace qel::server {

class RunningServer {
public:
    // The started server, or null with the reason in `error`. `config` is complete
    // (completeConfig).
    static std::unique_ptr<RunningServer> start(const ServerConfig& config, ServerLog& log,
                                                std::string& error);
    ~RunningServer();

    int port() const { return port_; }
    const ServerIdentity& identity() const { return services_.identity; }

    // Stops taking sessions and calls, lets calls in flight finish within `drainTime`,
    // rolls every open unit of work back and stops the server. False when a program was
    // still running when the time was over (the server could not be stopped cleanly).
    bool drain(std::chrono::seconds drainTime);

    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

private:
    RunningServer(const ServerConfig& config, ServerLog& log);

    ServerLog& log_;
    ProgramCatalog catalog_;
    SessionServices services_;
    ProgramService service_;
    HealthService health_;
    std::unique_ptr<grpc::Server> server_;
    int port_ = 0;
    bool stopped_ = false;
};

}  // namespace qel::server
