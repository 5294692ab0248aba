// The process's gRPC channels: one per target and TLS settings, shared by every session
// that calls that target. Channels are kept for the life of the process, like the module.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

#include "driver_settings.h"

namespace qel::tcp {

// The channel for `target` with the session's settings (created at the first use; it
// connects when a stream needs it, not here).
std::shared_ptr<grpc::Channel> channelFor(const std::string& target,
                                          const DriverSettings& settings);

// The channel's arguments: keepalive, message sizes, the TLS name to check.
grpc::ChannelArguments channelArguments(const DriverSettings& settings);

}  // namespace qel::tcp
