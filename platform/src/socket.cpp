/*
 * Wraps IPv4 TCP sockets in a move-only owner that closes its descriptor, with free functions for
 * the socket calls on a raw descriptor. Each function returns 0 or an errno value, or for send and
 * receive a count with the error passed out, and the waits, accept, send and receive are retried
 * when a signal interrupts them. Descriptors are created close-on-exec, and sends never raise
 * SIGPIPE. randomBytes fills a buffer from the kernel's random source.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>

namespace qel::platform {

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed before the other's is taken, so none is leaked or closed
        // twice.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int Socket::release() noexcept {
    // The caller takes over the descriptor, which this object no longer closes.
    return std::exchange(fd_, -1);
}

int Socket::close() noexcept {
    // A second close, or one after release or a move, reports EBADF without touching any
    // descriptor.
    if (fd_ < 0) return EBADF;
    // POSIX leaves the descriptor closed even when close fails: never retry it.
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

int createTcpSocket(Socket& out) noexcept {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return errno;
    out = Socket(fd);
    return 0;
}

int setLinger(int socket, int seconds) noexcept {
    // With lingering on, a close waits up to this many seconds for unsent data, and zero makes
    // close reset the connection.
    const linger option{1, seconds};
    return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option) == 0 ? 0 : errno;
}

int localEndpoint(int socket, Ipv4Endpoint& out) noexcept {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return errno;
    if (storage.ss_family != AF_INET) return EAFNOSUPPORT;
    const auto& address = reinterpret_cast<const sockaddr_in&>(storage);
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return errno;
    out.address = text;
    out.port = ntohs(address.sin_port);
    return 0;
}

int bindTo(int socket, const Ipv4Endpoint& endpoint) noexcept {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    // Only dotted IPv4 text is accepted, so a host name fails with EINVAL before any bind.
    if (::inet_pton(AF_INET, endpoint.address.c_str(), &address.sin_addr) != 1) return EINVAL;
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0
                                                                                            : errno;
}

int listenOn(int socket, int backlog) noexcept {
    return ::listen(socket, backlog) == 0 ? 0 : errno;
}

namespace {

// Waits until the listener has a connection to accept, at most timeoutSeconds.
int waitForConnection(int listener, int timeoutSeconds) noexcept {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        // The remaining time is recomputed each round so that signals do not stretch the total,
        // e.g. a 5 s wait interrupted after 2 s polls again for about 3000 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd entry{listener, POLLIN, 0};
        // poll takes its timeout in milliseconds as an int, so the wait is capped at INT_MAX.
        const auto wait = std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX);
        const int ready = ::poll(&entry, 1, static_cast<int>(wait));
        if (ready > 0) return 0;  // readable, or an error that accept will report
        if (ready == 0) return ETIMEDOUT;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

int acceptConnection(int listener, int timeoutSeconds, Socket& out) noexcept {
    // A timeout of zero or less skips the wait and calls accept directly.
    if (timeoutSeconds > 0) {
        if (const int err = waitForConnection(listener, timeoutSeconds); err != 0) return err;
    }
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            out = Socket(fd);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

long sendSome(int socket, const void* data, std::size_t length, int& error) noexcept {
    for (;;) {
        const ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
        // The count may be less than length, and the caller sends the rest.
        if (sent >= 0) return static_cast<long>(sent);
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

long receiveSome(int socket, void* buffer, std::size_t length, int& error) noexcept {
    for (;;) {
        const ssize_t got = ::recv(socket, buffer, length, 0);
        // Zero means the peer has shut down its sending side, or that length was zero.
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

int shutdownSending(int socket) noexcept {
    // Only the sending direction is closed; data from the peer can still be received.
    return ::shutdown(socket, SHUT_WR) == 0 ? 0 : errno;
}

int randomBytes(void* buffer, std::size_t length) noexcept {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t have = 0;
    // getrandom may return fewer bytes than asked, so reading continues until the buffer is full.
    while (have < length) {
        const ssize_t got = ::getrandom(bytes + have, length - have, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        have += static_cast<std::size_t>(got);
    }
    return 0;
}

}  // namespace qel::platform
