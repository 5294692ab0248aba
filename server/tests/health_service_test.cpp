// The health service: Check and Watch follow the server's state; Watch ends when the
// server stops.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <grpcpp/grpcpp.h>

#include "health_service.h"

namespace {

using grpc::health::v1::Health;
using grpc::health::v1::HealthCheckRequest;
using grpc::health::v1::HealthCheckResponse;

// Runs the health service on a real gRPC server at a loopback port and calls it through a
// generated stub.
class HealthServiceTest : public ::testing::Test {
  protected:
    HealthServiceTest() {
        grpc::ServerBuilder builder;
        // Port 0 lets the system pick a free port. BuildAndStart fills `port`, which the channel
        // address then uses.
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(&health);
        server = builder.BuildAndStart();
        stub = Health::NewStub(grpc::CreateChannel("127.0.0.1:" + std::to_string(port),
                                                   grpc::InsecureChannelCredentials()));
    }
    ~HealthServiceTest() override {
        // The health service is shut down first so a Watch still streaming returns. The server's
        // Shutdown, with a deadline of now, then cancels whatever is left instead of waiting.
        health.shutdown();
        server->Shutdown(std::chrono::system_clock::now());
    }
    static void limit(grpc::ClientContext& context) {
        // A one-minute deadline keeps a hung call from stalling the test.
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(1));
    }
    grpc::Status check(const std::string& service, HealthCheckResponse& response) {
        grpc::ClientContext context;
        limit(context);
        HealthCheckRequest request;
        request.set_service(service);
        return stub->Check(&context, request, &response);
    }

    qel::server::HealthService health;
    int port = 0;
    std::unique_ptr<grpc::Server> server;
    std::unique_ptr<Health::Stub> stub;
};

TEST_F(HealthServiceTest, CheckAnswersForTheServerAndItsService) {
    HealthCheckResponse response;
    ASSERT_TRUE(check("", response).ok());
    EXPECT_EQ(response.status(), HealthCheckResponse::NOT_SERVING);  // not started yet
    health.setServing(true);
    // The empty name and the program service's full name both report the server's state.
    for (const char* service : {"", "qel.remote.v1.ProgramServer"}) {
        ASSERT_TRUE(check(service, response).ok()) << service;
        EXPECT_EQ(response.status(), HealthCheckResponse::SERVING) << service;
    }
    // For Check an unknown service is an RPC error, not a status in the response.
    EXPECT_EQ(check("other.Service", response).error_code(), grpc::StatusCode::NOT_FOUND);
}

TEST_F(HealthServiceTest, WatchSeesEveryChangeAndEndsWithTheServer) {
    health.setServing(true);
    grpc::ClientContext context;
    limit(context);
    auto watch = stub->Watch(&context, HealthCheckRequest());
    HealthCheckResponse response;
    ASSERT_TRUE(watch->Read(&response));
    EXPECT_EQ(response.status(), HealthCheckResponse::SERVING);
    health.setServing(false);
    ASSERT_TRUE(watch->Read(&response));
    EXPECT_EQ(response.status(), HealthCheckResponse::NOT_SERVING);
    health.shutdown();
    // After the service shuts down, the stream ends and Finish reports OK rather than an error.
    EXPECT_FALSE(watch->Read(&response));
    EXPECT_TRUE(watch->Finish().ok());
}

TEST_F(HealthServiceTest, WatchOfAnUnknownServiceSaysSo) {
    grpc::ClientContext context;
    limit(context);
    HealthCheckRequest request;
    request.set_service("other.Service");
    auto watch = stub->Watch(&context, request);
    HealthCheckResponse response;
    ASSERT_TRUE(watch->Read(&response));
    EXPECT_EQ(response.status(), HealthCheckResponse::SERVICE_UNKNOWN);
    // The stream is cancelled rather than finished, since no further reply is awaited.
    context.TryCancel();
}

}  // namespace
