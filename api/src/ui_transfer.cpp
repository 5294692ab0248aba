/*
 * Moves the bytes of the user-interface exchange. sendAll and recvAll loop over partial transfers
 * until the whole count has moved. Each failure writes its error line through a throwaway error
 * record. expectBytes checks a fixed tag one byte at a time and stops at the first mismatch.
 * expectSecret receives every key byte before it compares any of them.
 */
#include "ui_transfer.h"

#include <string>

#include "error_record.h"
#include "platform/socket.h"
#include "qel40api.h"
#include "trace_lines.h"

namespace qel::api {

long SocketSource::receive(unsigned char* buffer, std::size_t length, int& error) {
    return platform::receiveSome(socket_, buffer, length, error);
}

// Returns length when every byte is sent. It returns -1 when a send fails, or 0 when a send moves
// nothing. A partial send goes on from the offset already reached.
int16_t sendAll(int socket, const unsigned char* buffer, int16_t length) {
    int16_t sent = 0;
    while (sent < length) {
        int error = 0;
        const long result = platform::sendSome(socket, buffer + sent,
                                               static_cast<std::size_t>(length - sent), error);
        if (result <= 0) {
            Cmcomp err{};
            failWith(err, kReasonUiSendFailed, {std::to_string(result)});
            return static_cast<int16_t>(result < 0 ? -1 : 0);
        }
        sent = static_cast<int16_t>(sent + result);
    }
    return sent;
}

// Returns length, or 0 when the source fails or closes before the count is reached. Callers
// compare the result with the count they asked for.
int16_t recvAll(ByteSource& source, unsigned char* buffer, int16_t length) {
    traceLine(TRACE_INFO, "qel_recv: asked to receive %i bytes", length);
    int16_t have = 0;
    while (have < length) {
        int error = 0;
        const long result =
            source.receive(buffer + have, static_cast<std::size_t>(length - have), error);
        traceLine(TRACE_INFO, "qel_recv: just received %li bytes", result);
        if (result <= 0) {
            Cmcomp err{};
            failWith(err, kReasonUiReceiveFailed, {std::to_string(result)});
            return 0;
        }
        have = static_cast<int16_t>(have + result);
        traceLine(TRACE_INFO, "qel_recv: received %li bytes; have %i bytes left to receive", result,
                  length - have);
    }
    return length;
}

int expectBytes(ByteSource& source, const unsigned char* expected, int count) {
    for (int i = 0; i < count; ++i) {
        unsigned char byte = 0;
        // A short read and a wrong byte both end the check at once, so no further bytes are taken
        // from the source.
        if (recvAll(source, &byte, 1) != 1 || byte != expected[i]) return 1;
    }
    return 0;
}

int expectSecret(ByteSource& source, const unsigned char* expected, int count) {
    unsigned char received[kMaxSecretLength]{};
    // A key longer than the local buffer is refused before anything is read.
    if (count > kMaxSecretLength) return 1;
    for (int i = 0; i < count; ++i) {
        if (recvAll(source, &received[i], 1) != 1) return 1;  // the connection is gone
    }
    // The XOR differences are OR-ed over all bytes, so the work is the same wherever the first
    // difference lies.
    unsigned char difference = 0;
    for (int i = 0; i < count; ++i)
        difference = static_cast<unsigned char>(difference | (received[i] ^ expected[i]));
    return difference != 0 ? 1 : 0;
}

}  // namespace qel::api
