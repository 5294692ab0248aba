// The socket seam: the few BSD socket calls the user-interface conversation makes.
// Results are 0 or the errno of the failed call, except for sendSome and receiveSome,
// which return what send(2) and recv(2) return and leave the errno in `error`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qel::platform {

// A socket descriptor. Move-only; the destructor closes a socket still owned.
class Socket {
  public:
    Socket() = default;
    // Takes ownership of a descriptor opened elsewhere (the caller's connection).
    explicit Socket(int descriptor) noexcept : fd_(descriptor) {}
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool isOpen() const noexcept { return fd_ >= 0; }
    int descriptor() const noexcept { return fd_; }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes the descriptor (it is gone even when close reports an error).
    int close() noexcept;

  private:
    int fd_ = -1;
};

// An IPv4 endpoint: the address as dotted decimal text and the port.
struct Ipv4Endpoint {
    std::string address;
    std::uint16_t port = 0;
};

// A TCP stream socket (IPv4), close-on-exec.
int createTcpSocket(Socket& out) noexcept;
// SO_LINGER on, with the given number of seconds.
int setLinger(int socket, int seconds) noexcept;
// The local address of a socket; a socket that is not IPv4 gives EAFNOSUPPORT.
int localEndpoint(int socket, Ipv4Endpoint& out) noexcept;
// Binds to the endpoint; port 0 lets the system pick one. Bad address text: EINVAL.
int bindTo(int socket, const Ipv4Endpoint& endpoint) noexcept;
int listenOn(int socket, int backlog) noexcept;
// Accepts one connection. With timeoutSeconds > 0 it waits at most that long for one
// and gives ETIMEDOUT when none came; otherwise it waits without a limit.
int acceptConnection(int listener, int timeoutSeconds, Socket& out) noexcept;
// One send(2) (without SIGPIPE: a closed peer is an EPIPE result); interrupted calls are
// repeated. Returns the bytes sent, or -1 with the errno in `error`.
long sendSome(int socket, const void* data, std::size_t length, int& error) noexcept;
// One recv(2); interrupted calls are repeated. Returns the bytes received (0 when the
// peer closed), or -1 with the errno in `error`.
long receiveSome(int socket, void* buffer, std::size_t length, int& error) noexcept;
// Shuts the sending direction down (the peer reads end of stream).
int shutdownSending(int socket) noexcept;

// Fills `buffer` from the kernel's random source (getrandom(2)).
int randomBytes(void* buffer, std::size_t length) noexcept;

}  // namespace qel::platform
