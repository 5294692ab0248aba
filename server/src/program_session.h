// One client session on the server (one stream): its state, its unit of work, and the
// answer to each message. The session is driven by one thread at a time, so the calls of
// a session run one after the other.
#pragma once

#include <cstdint>
#include <string>

#include "call_decoding.h"
#include "program_catalog.h"
#include "qel_remote.pb.h"
#include "server_log.h"
#include "common/program_unit_of_work.h"

namespace qel::server {

// What every session of a server shares.
struct ServerIdentity {
    std::string serverId;
    std::string instance;  // random per start
};

struct SessionServices {
    ServerIdentity identity;
    DecodeLimits limits;
    ProgramCatalog& catalog;
    ServerLog& log;
};

class ProgramSession {
public:
    ProgramSession(SessionServices& services, std::uint64_t id, std::string peer);
    ~ProgramSession();  // rolls an open unit of work back (the stream ended without Close)
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // The answer to `message`. After Close, closed() is true and the stream ends.
    qel::remote::v1::ServerMessage answer(const qel::remote::v1::ClientMessage& message);
    bool closed() const { return closed_; }

    // A refusal that has nothing to do with the message itself (the server is draining).
    qel::remote::v1::ServerMessage refuse(std::uint64_t number, const Refusal& refusal);

    // Ends the session's unit of work with a rollback, saying why in the log.
    void rollBackOpenUnit(std::string_view why);

    std::uint64_t id() const { return id_; }

private:
    qel::remote::v1::ServerMessage open(std::uint64_t number, const qel::remote::v1::Open& open);
    qel::remote::v1::ServerMessage call(std::uint64_t number, const qel::remote::v1::Call& call);
    qel::remote::v1::ServerMessage endUnit(std::uint64_t number,
                                           const qel::remote::v1::EndUnit& endUnit);
    qel::remote::v1::ServerMessage close(std::uint64_t number);
    Refusal malformed(std::string what) const;
    // Commits the unit; a failed commit rolls it back and its record is returned.
    Cmcomp commitUnit();

    SessionServices& services_;
    std::uint64_t id_;
    std::string peer_;
    std::uint64_t expectedNumber_ = 1;
    bool opened_ = false;
    bool closed_ = false;
    common::ProgramUnitOfWork unit_;
};

}  // namespace qel::server
