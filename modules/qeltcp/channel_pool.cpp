/*
 * Shares gRPC channels across calls: there is one channel for each combination of target, TLS
 * settings, keepalive and message size, created on first request and kept for the life of the
 * process. channelFor builds the key and looks it up under a mutex. channelArguments and
 * credentialsFor turn the driver settings into the channel's options.
 */
#include "channel_pool.h"

#include <map>
#include <mutex>

namespace qel::tcp {

namespace {

// The keepalive acknowledgement wait is fixed; only the ping interval comes from the settings.
constexpr int kKeepaliveTimeoutMs = 10000;

struct ChannelPool {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<grpc::Channel>> channels;
};

ChannelPool& pool() {
    // Never destroyed: channels must not be torn down while the process exits, when gRPC's
    // own state may already be gone; the module is never unloaded either.
    static ChannelPool* const instance = new ChannelPool;
    return *instance;
}

std::shared_ptr<grpc::ChannelCredentials> credentialsFor(const TlsSettings& tls) {
    if (!tls.enabled) return grpc::InsecureChannelCredentials();
    grpc::SslCredentialsOptions options;
    options.pem_root_certs = tls.caPem;
    options.pem_cert_chain = tls.certPem;
    options.pem_private_key = tls.keyPem;
    return grpc::SslCredentials(options);
}

}  // namespace

// One size limit serves both directions. The TLS name override applies only when TLS is on and a
// name is given.
grpc::ChannelArguments channelArguments(const DriverSettings& settings) {
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, static_cast<int>(settings.keepaliveMs));
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepaliveTimeoutMs);
    arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    arguments.SetMaxReceiveMessageSize(static_cast<int>(settings.maxMessageBytes));
    arguments.SetMaxSendMessageSize(static_cast<int>(settings.maxMessageBytes));
    if (settings.tls.enabled && !settings.tls.serverName.empty())
        arguments.SetSslTargetNameOverride(settings.tls.serverName);
    return arguments;
}

std::shared_ptr<grpc::Channel> channelFor(const std::string& target,
                                          const DriverSettings& settings) {
    // The '\0' separators keep adjacent fields of the key from running together.
    std::string key = target;
    key.push_back('\0');
    key += settings.tls.channelKey();
    // Keepalive and message sizes are part of the channel too.
    key += '\0' + std::to_string(settings.keepaliveMs) + '\0' +
           std::to_string(settings.maxMessageBytes);
    ChannelPool& channels = pool();
    std::lock_guard guard(channels.lock);
    // operator[] inserts an empty pointer for a new key, which is filled while the lock is still
    // held, so concurrent callers with the same key share a single channel.
    auto& channel = channels.channels[key];
    if (channel == nullptr)
        channel = grpc::CreateCustomChannel(target, credentialsFor(settings.tls),
                                            channelArguments(settings));
    return channel;
}

}  // namespace qel::tcp
