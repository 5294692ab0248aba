/*
 * Runs one driver session: each server target gets a Server entry whose stream is opened at need,
 * and call, commit, rollback and close drive numbered request and reply exchanges over those
 * streams. A call builds its Call message, checks it against the local message limit and the
 * server's data limit, opens a stream when there is none, sends, checks that the reply is in step,
 * and copies parameters and the error record back. unitOpen records that the server holds work not
 * yet ended; unitLost keeps a rollback caused by a reset until the next call or commit reports it.
 * Every stream failure goes through drop, which ends the stream and restarts the numbering.
 */
#include "driver_session.h"

#include <filesystem>

#include "call_parameters.h"
#include "channel_pool.h"
#include "driver_errors.h"
#include "platform/process_info.h"
#include "platform/system_description.h"
#include "qel_remote/reasons.h"
#include "server_target.h"

namespace qel::tcp {

using remote::v1::ClientMessage;
using remote::v1::ServerMessage;

// Per-target state: the channel comes from the process-wide pool, while the stream, numbering and
// unit flags belong to this session.
struct DriverSession::Server {
    std::string target;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<ServerStream> stream;
    // Number for the next request; Open always uses 1, so after a successful open this is 2.
    uint64_t nextNumber = 1;
    bool unitOpen = false;  // the server holds work of this session not yet ended
    // The unit of work was rolled back by a stream reset that no call has reported yet:
    // the next call or commit reports it (7302).
    std::optional<std::string> unitLost;
    uint64_t maxDataBytes = 0;  // what the server said it takes in one call; 0 not said
};

namespace {

// Names the commit and rollback in the inserts that name a program.
constexpr std::string_view kCommitName = "CMCOMMIT";
// The library's reason for a parameter block that cannot be built.
constexpr int32_t kReasonParameterBlock = 7053;

// The client text sent with Open: the program's file name and the process id, as in "app pid
// 4242".
std::string clientDescription() {
    const std::string program = platform::runningProgramPath();
    return std::filesystem::path(program).filename().string() + " pid " +
           std::to_string(platform::currentProcessId());
}

// Prefers gRPC's own message; an empty one falls back to the code's number and name.
std::string statusMessage(const grpc::Status& status) {
    if (!status.error_message().empty()) return status.error_message();
    return "gRPC status " + statusCodeText(status);
}

// Traces the server's refusal and turns it into the driver's refused reason, with the target, the
// program and the server's reason text as inserts.
int32_t refused(Cmcomp& err, const std::string& target, std::string_view program,
                const remote::v1::Refused& refusal) {
    const std::string text = refusalText(refusal.error());
    traceInfo("Server " + target + " refused " + std::string(program) + " with reason " +
              std::to_string(refusal.error().reason_code()) + ": " + text);
    return failWith(err, remote::kReasonRefused, {target, program, text});
}

}  // namespace

DriverSession::DriverSession(SettingsResult settings)
    : settings_(std::move(settings.settings)), settingsError_(std::move(settings.error)) {}

DriverSession::~DriverSession() = default;

// A deadline setting of 0 means exchanges wait without limit; the connect deadline is always set,
// since its setting is at least 1 ms.
Deadline DriverSession::exchangeDeadline() const {
    if (settings_.deadlineMs <= 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(settings_.deadlineMs);
}

Deadline DriverSession::connectDeadline() const {
    return Clock::now() + std::chrono::milliseconds(settings_.connectTimeoutMs);
}

// Without a stream there is no status to report, so the text only says the stream was reset.
std::string DriverSession::lostText(const Server& server) const {
    if (server.stream == nullptr) return "the stream was reset";
    return statusMessage(server.stream->status());
}

// Targets are searched in first-call order; a new entry gets its channel at once but no stream
// until a call opens one.
DriverSession::Server& DriverSession::serverFor(const std::string& target) {
    for (auto& server : servers_)
        if (server->target == target) return *server;
    auto server = std::make_unique<Server>();
    server->target = target;
    server->channel = channelFor(target, settings_);
    // Entries are held by unique_ptr so references returned here stay valid when the vector grows.
    servers_.push_back(std::move(server));
    return *servers_.back();
}

void DriverSession::drop(Server& server) {
    server.stream.reset();  // cancels a stream still running
    // unitLost is left as it is, so a rollback recorded before the drop is still reported by the
    // next call or commit.
    server.unitOpen = false;
    server.nextNumber = 1;
}

std::optional<std::string> DriverSession::outOfStep(const ClientMessage& request,
                                                    const ServerMessage& reply,
                                                    ServerMessage::BodyCase expected) const {
    // A reply with another number answers some other request, so its body is not looked at.
    if (reply.number() != request.number())
        return "the reply is numbered " + std::to_string(reply.number()) + ", the request " +
               std::to_string(request.number());
    // A refusal is accepted as an answer to any request; the callers check has_refused after this.
    if (reply.body_case() != expected && reply.body_case() != ServerMessage::kRefused)
        return "the reply's body is of kind " + std::to_string(reply.body_case()) + ", not " +
               std::to_string(expected);
    return std::nullopt;
}

DriverSession::Opening DriverSession::open(Server& server, std::string_view serverId,
                                           std::string_view program, Cmcomp& err) {
    // Any old stream is ended first, so the numbering restarts at 1 for the Open below.
    drop(server);
    const std::string& target = server.target;
    // One deadline covers the wait for a connection, the stream start and the Open exchange
    // together.
    const Deadline deadline = connectDeadline();
    // GetState(true) makes an idle channel begin connecting; the wait's own result is not checked.
    if (server.channel->GetState(true) != GRPC_CHANNEL_READY)
        server.channel->WaitForConnected(*deadline);
    // Started without waiting for a connection: a channel that did not connect in time
    // fails the start at once, with gRPC's reason.
    auto stream = std::make_unique<ServerStream>(server.channel);
    // Fills err with the unreachable reason: a timeout names the connect timeout and
    // DEADLINE_EXCEEDED's code text, any other failure gRPC's reason with the repeated address
    // parts removed.
    const auto unreachable = [&](const ServerStream& failed, StreamOutcome outcome) {
        if (outcome == StreamOutcome::kTimedOut) {
            failWith(
                err, remote::kReasonUnreachable,
                {target, "no answer within " + std::to_string(settings_.connectTimeoutMs) + " ms",
                 statusCodeText(grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, ""))});
        } else {
            const std::string message = statusMessage(failed.status());
            traceErrorLine("No stream to " + target + ": " + message);
            failWith(err, remote::kReasonUnreachable,
                     {target, connectionFailureText(message), statusCodeText(failed.status())});
        }
        return Opening::kFailed;
    };
    StreamOutcome outcome = stream->start(deadline);
    if (outcome != StreamOutcome::kOk) return unreachable(*stream, outcome);

    ClientMessage request;
    request.set_number(1);
    request.mutable_open()->set_server_id(std::string(serverId));
    request.mutable_open()->set_client(clientDescription());
    ServerMessage reply;
    outcome = stream->exchange(request, reply, deadline);
    if (outcome != StreamOutcome::kOk) return unreachable(*stream, outcome);
    // Open must be answered by a reply numbered 1 whose body is Opened or Refused.
    if (const auto wrong = outOfStep(request, reply, ServerMessage::kOpened)) {
        failWith(err, remote::kReasonBadReply, {target, program, "Open: " + *wrong});
        return Opening::kFailed;
    }
    if (reply.has_refused()) {
        refused(err, target, program, reply.refused());
        return Opening::kFailed;
    }
    traceInfo("Stream opened to " + target + ", server id " + reply.opened().server_id() +
              ", instance " + reply.opened().server_instance());
    // The stream is kept only after an Opened reply; on every failure above it is destroyed with
    // the local pointer, leaving server.stream empty.
    server.stream = std::move(stream);
    server.nextNumber = 2;
    // 0 when the server gave no limit, which turns the per-call data check off.
    server.maxDataBytes = reply.opened().max_data_bytes();
    return Opening::kOpened;
}

StreamOutcome DriverSession::send(Server& server, ClientMessage& request, ServerMessage& reply,
                                  Deadline deadline) {
    // kNotSent without a stream lets call open a new one; no number is used up.
    if (server.stream == nullptr) return StreamOutcome::kNotSent;
    // The number is taken before the exchange, so a failed exchange still advances it; drop
    // restarts it.
    request.set_number(server.nextNumber++);
    return server.stream->exchange(request, reply, deadline);
}

int32_t DriverSession::call(const char* program, std::span<void* const> data,
                            std::span<ParmDescriptionByte* const> descriptions,
                            const LinkageEntry& linkage, Cmcomp& err, SessionBlock* session) {
    // A settings error found at construction fails every call of the session;
    // remote::kReasonSettings takes the variable and value as inserts, the other reasons also the
    // cause.
    if (settingsError_) {
        const SettingsError& e = *settingsError_;
        if (e.reason == remote::kReasonSettings)
            return failWith(err, e.reason, {e.variable, e.value});
        return failWith(err, e.reason, {e.variable, e.value, e.why});
    }
    const std::optional<std::string> target = targetOf(linkage);
    if (!target) return failWith(err, remote::kReasonNoTarget, {program});
    Server& server = serverFor(*target);
    // std::exchange clears the recorded reset, so only this call fails with it and the next one
    // starts afresh.
    if (server.unitLost) {
        const std::string why = *std::exchange(server.unitLost, std::nullopt);
        return failWith(err, remote::kReasonUnitLost, {*target, why});
    }

    const std::string serverId(trimmedField(linkage.ServerId));
    // With luwcontrol SERVER the server ends the unit after the call, so no unit stays open for a
    // later commit.
    const bool commitAfterCall = linkage.LuwType == QEL_LUW_SERVER;
    ClientMessage request;
    remote::v1::Call& call = *request.mutable_call();
    call.set_program(program);
    call.set_library(std::string(trimmedField(linkage.Library)));
    call.set_external_name(std::string(trimmedField(linkage.ExtName)));
    call.set_server_id(serverId);
    call.set_commit_after_call(commitAfterCall);
    const auto conversion = conversionFor(linkage, session);
    // addParameters fills err itself when it fails.
    if (!addParameters(call, data, descriptions, conversion, err)) return err.returnCode;
    // gRPC would cancel the whole stream, and the unit of work with it, for a message over
    // the limit: such a call is refused before it is sent.
    const std::size_t messageSize = request.ByteSizeLong();
    // Only the parameters' data counts toward the server's limit, which is checked once a stream
    // is open and the limit known.
    uint64_t dataBytes = 0;
    for (const remote::v1::Parameter& parameter : call.parameters())
        dataBytes += parameter.data().size();
    if (messageSize > static_cast<std::size_t>(settings_.maxMessageBytes))
        return failWith(err, kReasonParameterBlock,
                        {program, "the call's message has " + std::to_string(messageSize) +
                                      " bytes, more than QELTCP_MAX_MESSAGE_BYTES " +
                                      std::to_string(settings_.maxMessageBytes)});

    traceInfo("Calling " + std::string(program) + " on " + *target +
              (commitAfterCall ? ", luwcontrol=SERVER" : ""));
    ServerMessage reply;
    StreamOutcome outcome = StreamOutcome::kNotSent;
    // A stream that ended while no unit of work was open is replaced once, quietly.
    for (int attempt = 0; attempt < 2 && outcome == StreamOutcome::kNotSent; ++attempt) {
        // At most two tries: when the first finds the stream ended while no unit was open, it is
        // dropped, and the second try opens a new stream and sends again; an open that fails ends
        // the call with its error.
        if (server.stream == nullptr && open(server, serverId, program, err) == Opening::kFailed)
            return err.returnCode;
        // The server would refuse the call; refused here, the unit of work stays as it is.
        if (server.maxDataBytes != 0 && dataBytes > server.maxDataBytes)
            return failWith(
                err, kReasonParameterBlock,
                {program, std::to_string(dataBytes) + " bytes of data; server " + *target +
                              " takes at most " + std::to_string(server.maxDataBytes)});
        outcome = send(server, request, reply, exchangeDeadline());
        if (outcome != StreamOutcome::kNotSent) break;
        const std::string why = lostText(server);
        // unitOpen is read before drop clears it: a lost unit is reported to the caller, never
        // replaced without a word.
        const bool unitWasOpen = server.unitOpen;
        drop(server);
        if (unitWasOpen) return failWith(err, remote::kReasonUnitLost, {*target, why});
        traceInfo("The stream to " + *target + " had ended (" + why + "); opening a new one");
    }
    // kNotSent is reached here only when the second try also could not send.
    switch (outcome) {
        case StreamOutcome::kOk:
            break;
        case StreamOutcome::kTimedOut:
            // Dropping the stream makes the server roll back the unit it held and restarts the
            // numbering for the next call.
            drop(server);
            return failWith(err, remote::kReasonDeadline,
                            {program, *target, std::to_string(settings_.deadlineMs)});
        case StreamOutcome::kNotSent:
        case StreamOutcome::kBroken: {
            // The call's outcome is unknown; with luwcontrol=SERVER it may have been committed.
            const std::string why =
                (commitAfterCall ? "during the call, which may have been committed: "
                                 : "during the call: ") +
                lostText(server);
            drop(server);
            return failWith(err, remote::kReasonUnitLost, {*target, why});
        }
    }

    // unitLost is set only when a unit was open or this call would have left one open; with
    // luwcontrol SERVER and no open unit there is nothing held to lose.
    if (const auto wrong = outOfStep(request, reply, ServerMessage::kCall)) {
        // The conversation is out of step: reset it; the server rolls the unit back.
        if (server.unitOpen || !commitAfterCall)
            server.unitLost = "the stream was reset after a reply that could not be used";
        drop(server);
        return failWith(err, remote::kReasonBadReply, {*target, program, *wrong});
    }
    // A refused call leaves unitOpen as it was.
    if (reply.has_refused()) return refused(err, *target, program, reply.refused());

    // The program ran: its work is part of the unit of work held on the server, unless the
    // server ended that unit after the call.
    server.unitOpen = !commitAfterCall;
    const remote::v1::CallReply& answer = reply.call();
    // replyMismatch checks the returned parameters against the descriptions before any data is
    // copied back.
    if (const auto mismatch = replyMismatch(answer, descriptions))
        return failWith(err, remote::kReasonBadReply, {*target, program, *mismatch});
    if (!returnParameters(answer, data, descriptions, conversion, err)) return err.returnCode;
    // The server's error record becomes the caller's, and the program's result is the call's
    // return code.
    copyErrorRecord(answer.error(), err);
    return answer.result();
}

// Commits each server with an open unit in first-called order and stops at the first failure; a
// recorded reset fails the commit before anything is sent to that server.
int32_t DriverSession::commit(Cmcomp& err) {
    for (auto& each : servers_) {
        Server& server = *each;
        if (server.unitLost) {
            const std::string why = *std::exchange(server.unitLost, std::nullopt);
            return failWith(err, remote::kReasonUnitLost, {server.target, why});
        }
        if (!server.unitOpen) continue;
        ClientMessage request;
        request.mutable_end_unit()->set_action(remote::v1::EndUnit::COMMIT);
        ServerMessage reply;
        const StreamOutcome outcome = send(server, request, reply, exchangeDeadline());
        if (outcome == StreamOutcome::kTimedOut) {
            drop(server);
            return failWith(err, remote::kReasonDeadline,
                            {kCommitName, server.target, std::to_string(settings_.deadlineMs)});
        }
        if (outcome != StreamOutcome::kOk) {
            const std::string why = lostText(server);
            drop(server);
            return failWith(err, remote::kReasonUnitLost, {server.target, why});
        }
        if (const auto wrong = outOfStep(request, reply, ServerMessage::kEndUnit)) {
            drop(server);
            return failWith(err, remote::kReasonBadReply, {server.target, kCommitName, *wrong});
        }
        if (reply.has_refused()) return refused(err, server.target, kCommitName, reply.refused());
        const remote::v1::EndUnitReply& answer = reply.end_unit();
        // Either a nonzero result or a nonzero return code in the record fails the commit;
        // QEL_RC_ERROR is used when the record itself carries return code 0.
        if (answer.result() != 0 || answer.error().return_code() != 0) {
            copyErrorRecord(answer.error(), err);
            if (err.returnCode == 0) err.returnCode = QEL_RC_ERROR;
            traceError(&err);
            return err.returnCode;  // the library rolls back every driver
        }
        server.unitOpen = false;
    }
    err.returnCode = 0;
    return 0;
}

// Unlike commit, rollback goes on past failures: every server with an open unit gets a rollback or
// has its stream dropped.
int32_t DriverSession::rollback(Cmcomp& err) {
    err.returnCode = 0;
    for (auto& each : servers_) {
        Server& server = *each;
        // A recorded reset has already rolled that unit back, so there is nothing left to report.
        server.unitLost.reset();  // already rolled back
        if (!server.unitOpen) continue;
        ClientMessage request;
        request.mutable_end_unit()->set_action(remote::v1::EndUnit::ROLLBACK);
        ServerMessage reply;
        const StreamOutcome outcome = send(server, request, reply, exchangeDeadline());
        // Whatever goes wrong, ending the stream rolls the unit back on the server.
        if (outcome != StreamOutcome::kOk || outOfStep(request, reply, ServerMessage::kEndUnit) ||
            reply.has_refused()) {
            // Dropping the stream rolls the unit back on the server, so the rollback still counts
            // as done here.
            traceInfo("Rollback on " + server.target + ": the stream is reset instead");
            drop(server);
            continue;
        }
        const remote::v1::EndUnitReply& answer = reply.end_unit();
        if ((answer.result() != 0 || answer.error().return_code() != 0) && err.returnCode == 0) {
            copyErrorRecord(answer.error(), err);
            if (err.returnCode == 0) err.returnCode = QEL_RC_ERROR;
            traceError(&err);
            drop(server);
            continue;
        }
        server.unitOpen = false;
    }
    return err.returnCode;
}

// Sends Close only on streams still usable and finishes those that answered; every stream is
// dropped either way and the targets are forgotten, so a later call would start over.
void DriverSession::close() {
    for (auto& each : servers_) {
        Server& server = *each;
        if (server.stream == nullptr || !server.stream->usable()) continue;
        // The connect timeout bounds the close, since the exchange deadline may be unlimited.
        const Deadline deadline = connectDeadline();
        ClientMessage request;
        request.mutable_close();
        ServerMessage reply;
        if (send(server, request, reply, deadline) == StreamOutcome::kOk)
            server.stream->finish(deadline);
        drop(server);
    }
    servers_.clear();
}

}  // namespace qel::tcp
