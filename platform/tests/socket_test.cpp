/*
 * Exercises the socket layer over loopback: listening, accepting with a timeout, sending and
 * receiving, ending the sending side, linger, and reading the local endpoint. It also checks that
 * a send to a reset peer fails with an error instead of raising SIGPIPE, that each failing call
 * returns its errno, and that random bytes differ between draws.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace qel::platform {
namespace {

// A listener on 127.0.0.1 with a port of the system's choosing.
Socket loopbackListener(Ipv4Endpoint& bound) {
    Socket listener;
    EXPECT_EQ(createTcpSocket(listener), 0);
    // Port 0 lets the system choose a free port; localEndpoint then reads back the port it chose.
    EXPECT_EQ(bindTo(listener.descriptor(), {"127.0.0.1", 0}), 0);
    // A backlog of 1 is enough because each test connects a single client.
    EXPECT_EQ(listenOn(listener.descriptor(), 1), 0);
    EXPECT_EQ(localEndpoint(listener.descriptor(), bound), 0);
    return listener;
}

// The peer side, made with the system calls directly: the seam has no connect.
Socket connectTo(const Ipv4Endpoint& endpoint) {
    // The socket is owned from creation, so the descriptor is closed even if the connect below
    // fails.
    Socket client(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    ::inet_pton(AF_INET, endpoint.address.c_str(), &address.sin_addr);
    EXPECT_EQ(::connect(client.descriptor(), reinterpret_cast<sockaddr*>(&address), sizeof address),
              0)
        << std::strerror(errno);
    return client;
}

TEST(SocketTest, ConnectionOverLoopbackCarriesBytesAndEndOfStream) {
    Ipv4Endpoint bound;
    Socket listener = loopbackListener(bound);
    EXPECT_EQ(bound.address, "127.0.0.1");
    EXPECT_NE(bound.port, 0);

    Socket client = connectTo(bound);
    Socket server;
    // The connection is already pending, so the accept returns at once rather than waiting out the
    // 5-second timeout.
    ASSERT_EQ(acceptConnection(listener.descriptor(), 5, server), 0);
    ASSERT_TRUE(server.isOpen());

    Ipv4Endpoint serverSide;
    ASSERT_EQ(localEndpoint(server.descriptor(), serverSide), 0);
    EXPECT_EQ(serverSide.address, "127.0.0.1");
    // An accepted connection shares the listener's local address and port.
    EXPECT_EQ(serverSide.port, bound.port);

    int error = 0;
    EXPECT_EQ(sendSome(client.descriptor(), "abc", 3, error), 3);
    EXPECT_EQ(setLinger(client.descriptor(), 5), 0);
    // Ending the sending side after the three bytes lets the server read them and then see end of
    // stream.
    EXPECT_EQ(shutdownSending(client.descriptor()), 0);
    char got[8]{};
    long total = 0;
    // A receive may return fewer bytes than were sent, so the loop keeps reading until all three
    // have arrived.
    while (total < 3) {
        const long n = receiveSome(server.descriptor(), got + total, sizeof got - total, error);
        ASSERT_GT(n, 0);
        total += n;
    }
    EXPECT_STREQ(got, "abc");
    // After the peer's shutdown, a receive returns 0 rather than an error.
    EXPECT_EQ(receiveSome(server.descriptor(), got, sizeof got, error), 0);  // end of stream
}

TEST(SocketTest, SendingToAClosedPeerIsAnErrorNotASignal) {
    Ipv4Endpoint bound;
    Socket listener = loopbackListener(bound);
    Socket client = connectTo(bound);
    Socket server;
    ASSERT_EQ(acceptConnection(listener.descriptor(), 0, server), 0);
    // A linger of 0 makes close reset the connection instead of ending it in order.
    ASSERT_EQ(setLinger(server.descriptor(), 0), 0);  // close resets the connection
    ASSERT_EQ(server.close(), 0);
    EXPECT_FALSE(server.isOpen());

    int error = 0;
    std::array<char, 4096> block{};
    long result = 0;
    // The first sends may still succeed before the reset reaches the client, so up to 100 blocks
    // of 4096 bytes are sent until one fails.
    for (int i = 0; i < 100 && result >= 0; ++i)
        result = sendSome(client.descriptor(), block.data(), block.size(), error);
    EXPECT_EQ(result, -1);
    // Depending on timing, the failure is either a broken pipe or a reset; in neither case may the
    // process be killed by SIGPIPE.
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
}

TEST(SocketTest, AcceptGivesUpAfterTheTimeOut) {
    Ipv4Endpoint bound;
    Socket listener = loopbackListener(bound);
    Socket none;
    const auto start = std::chrono::steady_clock::now();
    // With no client, a 1-second timeout returns ETIMEDOUT after at least about 900 ms and leaves
    // the output socket closed.
    EXPECT_EQ(acceptConnection(listener.descriptor(), 1, none), ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_FALSE(none.isOpen());
}

TEST(SocketTest, FailuresGiveTheErrorNumber) {
    Socket socket;
    ASSERT_EQ(createTcpSocket(socket), 0);
    EXPECT_EQ(bindTo(socket.descriptor(), {"not an address", 0}), EINVAL);
    EXPECT_EQ(bindTo(socket.descriptor(), {"192.0.2.1", 0}), EADDRNOTAVAIL);  // not ours
    Ipv4Endpoint endpoint;
    Socket accepted;
    EXPECT_EQ(acceptConnection(socket.descriptor(), 0, accepted), EINVAL);  // not listening

    // Hosts without IPv6 fail to create this socket, so the check runs only when it opened.
    // localEndpoint reports only IPv4 endpoints and rejects the IPv6 one.
    Socket ipv6(::socket(AF_INET6, SOCK_STREAM, 0));
    if (ipv6.isOpen()) {
        EXPECT_EQ(localEndpoint(ipv6.descriptor(), endpoint), EAFNOSUPPORT);
    }

    // release gives up ownership of the descriptor, so closing it here leaves a number that every
    // call should reject with EBADF.
    const int closed = socket.release();
    ::close(closed);
    EXPECT_EQ(setLinger(closed, 0), EBADF);
    EXPECT_EQ(localEndpoint(closed, endpoint), EBADF);
    EXPECT_EQ(listenOn(closed, 1), EBADF);
    EXPECT_EQ(shutdownSending(closed), EBADF);
    int error = 0;
    EXPECT_EQ(receiveSome(closed, &error, 1, error), -1);
    EXPECT_EQ(error, EBADF);
    // After release the Socket owns nothing, so close reports EBADF.
    EXPECT_EQ(socket.close(), EBADF);  // nothing owned any more
}

TEST(SocketTest, RandomBytesDiffer) {
    std::array<unsigned char, 16> first{}, second{};
    ASSERT_EQ(randomBytes(first.data(), first.size()), 0);
    ASSERT_EQ(randomBytes(second.data(), second.size()), 0);
    // Two draws of 16 bytes from a working random source are practically never equal.
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace qel::platform
