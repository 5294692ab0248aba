// Moving bytes of the user-interface conversation: sending a whole buffer, receiving a
// whole buffer, and checking bytes the gateway must send. Counts are signed 16-bit values,
// so callers check lengths against QEL_UI_MAX_MESSAGE before any transfer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::api {

inline constexpr int32_t kReasonUiSendFailed = 7832;
inline constexpr int32_t kReasonUiReceiveFailed = 7839;

// Where received bytes come from: a socket, or a buffer in the fuzz target.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Like recv(2): the bytes received, 0 at end of stream, -1 with the errno in `error`.
    virtual long receive(unsigned char* buffer, std::size_t length, int& error) = 0;
};

class SocketSource final : public ByteSource {
  public:
    explicit SocketSource(int socket) : socket_(socket) {}
    long receive(unsigned char* buffer, std::size_t length, int& error) override;

  private:
    int socket_;
};

// Sends all `length` bytes. A send that reports 0 or an error writes reason 7832 with that
// result and returns it (0 or negative); otherwise returns `length`.
int16_t sendAll(int socket, const unsigned char* buffer, int16_t length);
// Receives exactly `length` bytes, tracing each receive. End of stream or an error writes
// reason 7839 with the receive result and returns 0; otherwise returns `length`.
int16_t recvAll(ByteSource& source, unsigned char* buffer, int16_t length);
// Receives `count` bytes one at a time and stops at the first one missing or different
// from `expected`: 1 then, 0 when all arrived as expected.
int expectBytes(ByteSource& source, const unsigned char* expected, int count);
inline constexpr int kMaxSecretLength = 16;
// The same for a secret of at most kMaxSecretLength bytes: all `count` bytes are received before
// they are compared, and the comparison takes the same time wherever the first difference lies.
int expectSecret(ByteSource& source, const unsigned char* expected, int count);

}  // namespace qel::api
