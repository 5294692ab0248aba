#include "running_server.h"

#include <cstdio>
#include <random>


#include "platform/whole_file.h"

namespace qel::server {

namespace {

// Random per start, so that a client sees that the server was restarted.
std::string newInstanceName() {
    std::random_device random;
    const std::uint64_t value = (std::uint64_t{random()} << 32) | random();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

bool readPem(const std::string& key, const std::string& path, std::string& out,
             std::string& error) {
    std::string reason;
    if (platform::readWholeFile(path.c_str(), out, reason)) return true;
    error = key + " " + path + " cannot be read: " + reason;
    return false;
}

std::shared_ptr<grpc::ServerCredentials> credentials(const ServerConfig& config,
                                                     std::string& error) {
    if (config.tlsCertificate.empty()) return grpc::InsecureServerCredentials();
    grpc::SslServerCredentialsOptions::PemKeyCertPair pair;
    if (!readPem("tls-cert", config.tlsCertificate, pair.cert_chain, error) ||
        !readPem("tls-key", config.tlsKey, pair.private_key, error))
        return nullptr;
    grpc::SslServerCredentialsOptions options(GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE);
    if (!config.clientCa.empty()) {
        if (!readPem("client-ca", config.clientCa, options.pem_root_certs, error)) return nullptr;
        options.client_certificate_request = GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY;
    }
    options.pem_key_cert_pairs.push_back(std::move(pair));
    return grpc::SslServerCredentials(options);
}

// Room for the names and descriptions beside the parameters' data.
constexpr int kMessageOverheadBytes = 1 << 20;

// A client that vanishes without closing its connection (machine down, network cut) would
// hold its session and unit of work forever: the server pings idle connections and ends
// those that do not answer, which rolls their units back.
constexpr int kKeepaliveTimeMs = 60'000;
constexpr int kKeepaliveTimeoutMs = 20'000;
// Clients may ping idle connections themselves, no more often than this.
constexpr int kClientPingIntervalMs = 10'000;

}  // namespace

RunningServer::RunningServer(const ServerConfig& config, ServerLog& log)
    : log_(log),
      catalog_(config.moduleDirectories, config.serverId, log),
      services_{ServerIdentity{config.serverId, newInstanceName()},
                DecodeLimits{config.maxMessageBytes, 255}, catalog_, log},
      service_(services_) {}

RunningServer::~RunningServer() {
    if (!stopped_ && server_) {
        service_.cancelAll();
        health_.shutdown();
        server_->Shutdown(std::chrono::system_clock::now());
    }
}

std::unique_ptr<RunningServer> RunningServer::start(const ServerConfig& config, ServerLog& log,
                                                    std::string& error) {
    const auto security = credentials(config, error);
    if (!security) return nullptr;
    std::unique_ptr<RunningServer> running(new RunningServer(config, log));
    grpc::ServerBuilder builder;
    builder.AddListeningPort(config.listen, security, &running->port_);
    builder.RegisterService(&running->service_);
    builder.RegisterService(&running->health_);
    builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::NUM_CQS, 1);
    builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MIN_POLLERS, 1);
    builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MAX_POLLERS, 1);
    const int maxMessage = static_cast<int>(config.maxMessageBytes) + kMessageOverheadBytes;
    builder.SetMaxReceiveMessageSize(maxMessage);
    builder.SetMaxSendMessageSize(maxMessage);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepaliveTimeMs);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepaliveTimeoutMs);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS,
                               kClientPingIntervalMs);
    running->server_ = builder.BuildAndStart();
    if (!running->server_ || running->port_ == 0) {
        error = "cannot listen on " + config.listen;
        running->stopped_ = true;
        return nullptr;
    }
    running->health_.setServing(true);
    return running;
}

bool RunningServer::drain(std::chrono::seconds drainTime) {
    health_.setServing(false);
    service_.beginDrain();
    const auto deadline = std::chrono::steady_clock::now() + drainTime;
    if (!service_.waitUntilNoSessions(deadline)) {
        log_.warning("the drain time is over: the remaining sessions are cancelled");
        service_.cancelAll();
        // A cancelled stream ends as soon as its program returns; a program that does not
        // return keeps its thread, and the server cannot stop cleanly.
        constexpr auto kCancelGrace = std::chrono::seconds(5);
        if (!service_.waitUntilNoSessions(std::chrono::steady_clock::now() + kCancelGrace))
            return false;
    }
    // Streams opened while draining were refused; they end with the server.
    health_.shutdown();
    server_->Shutdown(std::chrono::system_clock::now());
    stopped_ = true;
    return true;
}

}  // namespace qel::server
