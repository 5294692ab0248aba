// CMConverseUI: one exchange with the user-interface gateway. The record goes out on the
// caller's connection G; with the listen flag set, the gateway connects back to a
// listening socket L and sends the answered record on that new connection N.
//
// Who owns what after the call:
//   - success: G is closed; with the listen flag N is the new connection at offset 92.
//   - a record whose lengths or size are refused, L cannot be created or given its linger
//     option (7830, 7845), or no key can be chosen: nothing was sent, G is untouched and
//     still the caller's, offset 92 unchanged.
//   - every other failure closes G and writes -1 at offset 92.
//   - the record is released only when the reply ends short (the connection closed or
//     failed inside it); after any other outcome it stays the caller's.
#include <malloc.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "error_record.h"
#include "little_endian.h"
#include "platform/export.h"
#include "platform/socket.h"
#include "qel40api.h"
#include "trace_lines.h"
#include "ui_reply.h"
#include "ui_transfer.h"

namespace qel::api {

namespace {

constexpr int32_t kFailed = 4;
constexpr int32_t kReasonNoListeningSocket = 7830;
constexpr int32_t kReasonLinger = 7845;
constexpr int32_t kReasonBind = 7846;
constexpr int32_t kReasonListen = 7847;
constexpr int32_t kReasonAccept = 7848;
constexpr int kListenerLingerSeconds = 0;
constexpr int kGatewayLingerSeconds = 5;
constexpr int kOkLength = 2;

// Writes the error line of `reason` with the error number through a record of its own.
void traceReason(int32_t reason, int error) {
    Cmcomp err{};
    failWith(err, reason, {std::to_string(error)});
}

// QELUITIMEOUT: seconds to wait for the gateway to connect back, a positive integer.
// Anything else (absent, empty, zero, signs, other characters, too large) means no limit.
int acceptTimeoutSeconds() {
    const char* text = std::getenv("QELUITIMEOUT");
    if (text == nullptr) return 0;
    const std::string_view value(text);
    int seconds = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (ec != std::errc() || end != value.data() + value.size() || seconds <= 0) return 0;
    return seconds;
}

// The four numbers of dotted decimal text, as int16 values at offset 68.
bool writeAddress(unsigned char* record, const std::string& dotted) {
    const char* p = dotted.data();
    const char* const end = p + dotted.size();
    for (int i = 0; i < 4; ++i) {
        int16_t number = 0;
        const auto [next, ec] = std::from_chars(p, end, number);
        if (ec != std::errc() || (i < 3 && (next == end || *next != '.'))) return false;
        std::memcpy(record + QEL_UI_LOCAL_ADDRESS + 2 * i, &number, sizeof number);
        p = i < 3 ? next + 1 : next;
    }
    return p == end;
}

void writePort(unsigned char* record, uint16_t port) {
    char text[16];
    std::snprintf(text, sizeof text, "%8hu", port);
    std::memcpy(record + QEL_UI_PORT_TEXT, text, 8);
    std::memcpy(record + QEL_UI_PORT, &port, sizeof port);
}

// G is closed by now: offset 92 says so rather than naming a descriptor that may be reused.
int32_t failAfterGatewayClosed(unsigned char* record) {
    writeLittle32(record + QEL_UI_SOCKET, static_cast<uint32_t>(-1));
    return kFailed;
}

// Steps that need the listening socket L before anything is sent: its local address is
// G's, its port the system's, and it listens at once so that a gateway that connects back
// quickly is not refused. Fills the address, port and key fields of the record.
int32_t prepareListener(platform::Socket& listener, platform::Socket& gateway,
                        unsigned char* record, const unsigned char* key) {
    platform::Ipv4Endpoint local;
    if (const int err = platform::localEndpoint(gateway.descriptor(), local); err != 0) {
        traceLine(TRACE_INFO, "QELTCPUI: Error getting local IP address. rc = %i\n", err);
        return kFailed;
    }
    local.port = 0;
    if (const int err = platform::bindTo(listener.descriptor(), local); err != 0) {
        traceReason(kReasonBind, err);
        return kReasonBind;
    }
    platform::Ipv4Endpoint bound;
    if (const int err = platform::localEndpoint(listener.descriptor(), bound); err != 0) {
        traceLine(TRACE_INFO, "QELTCPUI: Error getting ls socket information. rc = %i\n", err);
        return kFailed;
    }
    if (!writeAddress(record, local.address)) {
        traceLine(TRACE_INFO, "QELTCPUI: Error getting local IP address. rc = %i\n", EINVAL);
        return kFailed;
    }
    writePort(record, bound.port);
    std::memcpy(record + QEL_UI_SECURITY_KEY, key, kUiKeyLength);

    if (const int err = platform::setLinger(listener.descriptor(), kListenerLingerSeconds);
        err != 0) {
        traceReason(kReasonLinger, err);
        return kFailed;
    }
    if (const int err = platform::listenOn(listener.descriptor(), 1); err != 0) {
        traceReason(kReasonListen, err);
        return kFailed;
    }
    return 0;
}

// Sends the record on G, reads the gateway's OK and closes G with a 5-second linger.
int32_t sendRecord(platform::Socket& gateway, const unsigned char* record, int16_t length) {
    if (sendAll(gateway.descriptor(), record, length) != length) {
        trace(TRACE_INFO, "QELTCPUI: Error sending data");
        return kFailed;
    }
    unsigned char ok[kOkLength];
    SocketSource gatewaySource(gateway.descriptor());
    if (recvAll(gatewaySource, ok, kOkLength) != kOkLength) {
        trace(TRACE_INFO, "QELTCPUI: Error receiving OK notification");
        return kFailed;
    }
    if (const int err = platform::setLinger(gateway.descriptor(), kGatewayLingerSeconds);
        err != 0) {
        traceReason(kReasonLinger, err);
        return kFailed;
    }
    platform::shutdownSending(gateway.descriptor());
    gateway.close();
    return 0;
}

int32_t converse(unsigned char* record) {
    if (record == nullptr) {
        trace(TRACE_INFO, "QELTCPUI: No user-interface record");
        return kFailed;
    }
    // The record is heap storage from malloc: its true size is the allocator's to tell.
    const std::size_t capacity = malloc_usable_size(record);
    if (capacity < QEL_UI_MIN_RECORD) {
        traceLine(TRACE_INFO, "QELTCPUI: The user-interface record holds %zu bytes, %i needed",
                  capacity, QEL_UI_MIN_RECORD);
        return kFailed;
    }
    const int32_t h = static_cast<int32_t>(readLittle32(record + QEL_UI_HEADER_LENGTH));
    const int32_t d = static_cast<int32_t>(readLittle32(record + QEL_UI_DATA_LENGTH));
    if (!recordLengthsFit(h, d, capacity)) {
        traceLine(TRACE_INFO,
                  "QELTCPUI: Invalid record lengths: header %i, data %i (%zu bytes in the record)",
                  h, d, capacity);
        return kFailed;
    }
    const bool listen = record[QEL_UI_LISTEN_FLAG] != 0;

    platform::Socket listener;
    unsigned char key[kUiKeyLength] = {};
    if (listen) {
        if (const int err = platform::createTcpSocket(listener); err != 0) {
            traceReason(kReasonNoListeningSocket, err);
            return kReasonNoListeningSocket;
        }
        if (const int err = platform::setLinger(listener.descriptor(), kListenerLingerSeconds);
            err != 0) {
            traceReason(kReasonLinger, err);
            return kReasonLinger;
        }
        if (const int err = platform::randomBytes(key, sizeof key); err != 0) {
            traceLine(TRACE_INFO, "QELTCPUI: Error choosing the security key. rc = %i\n", err);
            return kFailed;
        }
    }

    // From here on G is the call's to close.
    platform::Socket gateway(static_cast<int32_t>(readLittle32(record + QEL_UI_SOCKET)));
    if (listen) {
        if (const int32_t rc = prepareListener(listener, gateway, record, key); rc != 0) {
            failAfterGatewayClosed(record);
            return rc;
        }
    }
    if (sendRecord(gateway, record, static_cast<int16_t>(h + d)) != 0)
        return failAfterGatewayClosed(record);
    if (!listen) return 0;

    trace(TRACE_INFO, "start accept listening socket");
    platform::Socket connection;
    if (const int err =
            platform::acceptConnection(listener.descriptor(), acceptTimeoutSeconds(), connection);
        err != 0) {
        std::fputs("*** ERROR *** Server terminating due to error. ***\n", stdout);
        std::fputs("*** ERROR *** Refer to trace file for error. ***\n", stdout);
        std::fflush(stdout);
        traceReason(kReasonAccept, err);
        return failAfterGatewayClosed(record);
    }

    SocketSource source(connection.descriptor());
    switch (readReply(source, record, capacity, key)) {
        case ReplyOutcome::kReceived:
            break;
        case ReplyOutcome::kShort:
            std::free(record);  // the caller learns of it by the result; see above
            return kFailed;
        case ReplyOutcome::kWrongTag:
        case ReplyOutcome::kWrongKey:
        case ReplyOutcome::kRefused:
            return failAfterGatewayClosed(record);
    }

    trace(TRACE_INFO, "start close ls socket");
    listener.close();
    writeLittle32(record + QEL_UI_SOCKET, static_cast<uint32_t>(connection.release()));
    return 0;
}

}  // namespace

}  // namespace qel::api

extern "C" QEL_EXPORT int32_t CMConverseUI(void* record) {
    ::trace(TRACE_ENTRY, "CMConverseUI");
    return qel::api::converse(static_cast<unsigned char*>(record));
}
