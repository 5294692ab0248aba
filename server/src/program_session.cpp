/*
 * Answers the messages of one stream. answer checks that message numbers run in sequence and then
 * dispatches to open, call, endUnit or close; each returns a reply with the same number, or a
 * Refused reply built by refuse. A call needs an open session and a matching server id. It decodes
 * the parameters within the limits, looks up the program in the catalog, and runs the program's
 * entry point on the decoded buffers. It touches the unit of work first, so the program's module
 * is ended with the unit. The unit ends by EndUnit, by a call that asks for a commit afterwards,
 * by Close, or through rollBackOpenUnit when the stream ends in any other way.
 */
#include "program_session.h"

#include <vector>

#include "error_record_wire.h"
#include "qel_remote/reasons.h"
#include "server_names.h"

namespace qel::server {

namespace v1 = qel::remote::v1;

namespace {

// Only builds the reply; refuse is the path that also logs it.
v1::ServerMessage refused(std::uint64_t number, const Refusal& refusal) {
    v1::ServerMessage reply;
    reply.set_number(number);
    fillErrorRecord(refusal, *reply.mutable_refused()->mutable_error());
    return reply;
}

// Joins the inserts for the log: {"A", "B"} gives "A, B", and an empty vector gives an empty text.
std::string joined(const std::vector<std::string>& inserts) {
    std::string text;
    for (const std::string& insert : inserts) {
        if (!text.empty()) text += ", ";
        text += insert;
    }
    return text;
}

}  // namespace

ProgramSession::ProgramSession(SessionServices& services, std::uint64_t id, std::string peer)
    : services_(services), id_(id), peer_(std::move(peer)) {}

// Runs on every destruction; rollBackOpenUnit returns at once when the unit is empty.
ProgramSession::~ProgramSession() {
    rollBackOpenUnit("the stream ended without Close");
}

Cmcomp ProgramSession::commitUnit() {
    const Cmcomp err = unit_.commit();
    // The rollback's own result is dropped, so the caller sees why the commit failed.
    if (err.returnCode != 0) unit_.rollback();
    return err;
}

void ProgramSession::rollBackOpenUnit(std::string_view why) {
    // An empty unit is neither rolled back nor logged.
    if (unit_.empty()) return;
    const Cmcomp err = unit_.rollback();
    std::string line = "session " + std::to_string(id_) + ": unit of work rolled back (";
    line.append(why).append(")");
    // A failed rollback is still logged with its reason, but as a warning carrying the rollback's
    // reason code.
    if (err.returnCode != 0) {
        line += ", a rollback failed with reason " + std::to_string(err.reasonCode);
        services_.log.warning(line);
    } else {
        services_.log.info(line);
    }
}

v1::ServerMessage ProgramSession::refuse(std::uint64_t number, const Refusal& refusal) {
    services_.log.warning("session " + std::to_string(id_) + ": message " + std::to_string(number) +
                          " refused with reason " + std::to_string(refusal.reason) + " (" +
                          joined(refusal.inserts) + ")");
    return refused(number, refusal);
}

Refusal ProgramSession::malformed(std::string what) const {
    // The "-" fills the first insert, where call puts the program name; a malformed message has no
    // program.
    return Refusal{qel::remote::kReasonBadRequest, {"-", std::move(what)}};
}

v1::ServerMessage ProgramSession::answer(const v1::ClientMessage& message) {
    const std::uint64_t number = message.number();
    // A wrong number is refused without advancing the count. If 3 is expected and 5 arrives, the
    // next accepted message must still be 3.
    if (number != expectedNumber_)
        return refuse(number, malformed("message number " + std::to_string(number) + ", " +
                                        std::to_string(expectedNumber_) + " expected"));
    // The count advances before dispatch, so a well-numbered message that is then refused, such as
    // a call before Open, still uses up its number.
    ++expectedNumber_;
    switch (message.body_case()) {
        case v1::ClientMessage::kOpen:
            return open(number, message.open());
        case v1::ClientMessage::kCall:
            return call(number, message.call());
        case v1::ClientMessage::kEndUnit:
            return endUnit(number, message.end_unit());
        case v1::ClientMessage::kClose:
            return close(number);
        case v1::ClientMessage::BODY_NOT_SET:
            break;
    }
    // Reached for BODY_NOT_SET and for any body case the switch does not list.
    return refuse(number, malformed("the message is empty"));
}

v1::ServerMessage ProgramSession::open(std::uint64_t number, const v1::Open& open) {
    if (opened_) return refuse(number, malformed("the session is already open"));
    const ServerIdentity& identity = services_.identity;
    // opened_ is set only after this check, so after a wrong-server refusal the client may send
    // Open again with the next number.
    if (!namesThisServer(open.server_id(), identity.serverId))
        return refuse(number, Refusal{qel::remote::kReasonWrongServer,
                                      {std::string(withoutTrailingBlanks(open.server_id())),
                                       identity.serverId}});
    opened_ = true;
    services_.log.info("session " + std::to_string(id_) + " opened from " + peer_ +
                       (open.client().empty() ? std::string() : " (" + open.client() + ")"));
    v1::ServerMessage reply;
    reply.set_number(number);
    reply.mutable_opened()->set_server_id(identity.serverId);
    reply.mutable_opened()->set_server_instance(identity.instance);
    // The reply gives the client this start's instance name and the largest data size the server
    // takes.
    reply.mutable_opened()->set_max_data_bytes(services_.limits.maxDataBytes);
    return reply;
}

v1::ServerMessage ProgramSession::call(std::uint64_t number, const v1::Call& call) {
    // The program name is trimmed first, so it can also appear in the refusal for a call before
    // Open.
    const std::string program(withoutTrailingBlanks(call.program()));
    if (!opened_)
        return refuse(number, Refusal{qel::remote::kReasonBadRequest,
                                      {program, "a call before the session is open"}});
    const ServerIdentity& identity = services_.identity;
    if (!namesThisServer(call.server_id(), identity.serverId))
        return refuse(number, Refusal{qel::remote::kReasonWrongServer,
                                      {std::string(withoutTrailingBlanks(call.server_id())),
                                       identity.serverId}});
    DecodeResult decoded = decodeCall(call, services_.limits);
    // decodeCall and catalog.find each return either a Refusal or their result; a refusal ends the
    // call before the program runs.
    if (auto* refusal = std::get_if<Refusal>(&decoded)) return refuse(number, *refusal);
    DecodedCall& request = std::get<DecodedCall>(decoded);
    auto found = services_.catalog.find(request.module, request.entry);
    if (auto* refusal = std::get_if<Refusal>(&found)) return refuse(number, *refusal);
    const Program& target = std::get<Program>(found);

    // These pointers point into request, which lives until the reply is built. The reply sends the
    // same buffers back, so whatever the entry leaves in them reaches the client.
    std::vector<void*> data;
    std::vector<const unsigned char*> descriptions;
    for (ProgramParameter& parameter : request.parameters) {
        data.push_back(parameter.buffer.data());
        descriptions.push_back(parameter.description.data());
    }
    if (services_.log.shows(LogLevel::kDebug))  // the text costs on every call
        services_.log.debug("session " + std::to_string(id_) + ": call of " + program + " (" +
                            request.module + "." + request.entry + ", " +
                            std::to_string(request.parameters.size()) + " parameters)");
    // The module is touched before the entry runs, so it belongs to the unit that is committed or
    // rolled back later.
    unit_.touch(target.module);
    Cmcomp err{};
    int32_t result =
        target.entry(static_cast<int32_t>(data.size()), data.data(), descriptions.data(), &err);
    if (services_.log.shows(LogLevel::kDebug))  // the text costs on every call
        services_.log.debug("session " + std::to_string(id_) + ": " + program + " returned " +
                            std::to_string(result) + ", return code " +
                            std::to_string(err.returnCode));

    // With commitAfterCall, the unit is committed only when both the result and the return code
    // are 0. A failed commit turns the result into QEL_RC_ERROR and reports the commit's record;
    // commitUnit has already rolled the unit back. Without commitAfterCall the unit stays open.
    if (request.commitAfterCall) {
        if (result == 0 && err.returnCode == 0) {
            const Cmcomp commit = commitUnit();
            if (commit.returnCode != 0) {
                result = QEL_RC_ERROR;
                err = commit;
                services_.log.warning("session " + std::to_string(id_) + ": the commit after " +
                                      program + " failed with reason " +
                                      std::to_string(commit.reasonCode));
            }
        } else {
            rollBackOpenUnit("the program failed and the server ends the unit");
        }
    }

    v1::ServerMessage reply;
    reply.set_number(number);
    v1::CallReply& out = *reply.mutable_call();
    out.set_result(result);
    fillErrorRecord(err, *out.mutable_error());
    for (const ProgramParameter& parameter : request.parameters)
        out.add_data(reinterpret_cast<const char*>(parameter.buffer.data()), parameter.size);
    return reply;
}

v1::ServerMessage ProgramSession::endUnit(std::uint64_t number, const v1::EndUnit& endUnit) {
    if (!opened_)
        return refuse(number, malformed("the unit of work ends before the session is open"));
    // Any action other than COMMIT rolls the unit back.
    const bool commit = endUnit.action() == v1::EndUnit::COMMIT;
    const Cmcomp err = commit ? commitUnit() : unit_.rollback();
    if (services_.log.shows(LogLevel::kDebug))  // the text costs on every call
        services_.log.debug("session " + std::to_string(id_) + ": unit of work " +
                            (commit ? "committed" : "rolled back") + ", return code " +
                            std::to_string(err.returnCode));
    v1::ServerMessage reply;
    reply.set_number(number);
    reply.mutable_end_unit()->set_result(err.returnCode);
    fillErrorRecord(err, *reply.mutable_end_unit()->mutable_error());
    return reply;
}

v1::ServerMessage ProgramSession::close(std::uint64_t number) {
    // Work that was not committed is never kept past Close. closed_ then ends the read loop in
    // ProgramService::Session. Close is accepted even before Open.
    rollBackOpenUnit("the session closed with the unit open");
    closed_ = true;
    services_.log.info("session " + std::to_string(id_) + " closed");
    v1::ServerMessage reply;
    reply.set_number(number);
    reply.mutable_closed();
    return reply;
}

}  // namespace qel::server
