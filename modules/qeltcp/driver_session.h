// One session of the driver (one handle): per server target one stream, opened at the
// first call and holding the session's unit of work on that server.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver_settings.h"
#include "qel40api.h"
#include "server_stream.h"

namespace qel::tcp {

class DriverSession {
  public:
    explicit DriverSession(SettingsResult settings);
    ~DriverSession();

    int32_t call(const char* program, std::span<void* const> data,
                 std::span<ParmDescriptionByte* const> descriptions, const LinkageEntry& linkage,
                 Cmcomp& err, SessionBlock* session);
    int32_t commit(Cmcomp& err);
    int32_t rollback(Cmcomp& err);
    void close();

  private:
    struct Server;
    enum class Opening { kOpened, kFailed };

    Server& serverFor(const std::string& target);
    Opening open(Server& server, std::string_view serverId, std::string_view program,
                 Cmcomp& err);
    // Sends `request` on the server's stream, opening one when there is none.
    StreamOutcome send(Server& server, remote::v1::ClientMessage& request,
                       remote::v1::ServerMessage& reply, Deadline deadline);
    // Ends the server's stream; a unit of work still open there is rolled back by the server.
    void drop(Server& server);
    // The reply answers `request` and has the body `expected`; else why not.
    std::optional<std::string> outOfStep(const remote::v1::ClientMessage& request,
                                         const remote::v1::ServerMessage& reply,
                                         remote::v1::ServerMessage::BodyCase expected) const;
    Deadline exchangeDeadline() const;
    Deadline connectDeadline() const;
    std::string lostText(const Server& server) const;

    const DriverSettings settings_;
    const std::optional<SettingsError> settingsError_;
    std::vector<std::unique_ptr<Server>> servers_;  // in the order first called
};

}  // namespace qel::tcp
