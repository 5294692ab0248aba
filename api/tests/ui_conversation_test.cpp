// CMConverseUI against a fixture gateway on the loopback interface: a thread that reads the
// record, answers OK, and connects back with the tag, a key and a reply the test chose.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "qel40api.h"
#include "test_support.h"

namespace qel::test {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr int32_t kHeader = QEL_UI_MIN_RECORD;  // the fields all lie in the header
// A size the allocator hands out exactly, with or without AddressSanitizer, so that the
// record's capacity is known to the byte.
constexpr int32_t kFitRecord = 120;
constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

int32_t read32(const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void write32(unsigned char* p, int32_t v) {
    std::memcpy(p, &v, 4);
}

bool readExact(int fd, unsigned char* buffer, std::size_t length) {
    std::size_t have = 0;
    while (have < length) {
        const ssize_t got = ::recv(fd, buffer + have, length - have, 0);
        if (got <= 0) return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

void sendBytes(int fd, const Bytes& bytes) {
    if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connected TCP pair on 127.0.0.1: one end for the library, one for the gateway.
struct ConnectedPair {
    int library = -1;
    int gateway = -1;
};

ConnectedPair connectedPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ConnectedPair pair;
    pair.library = connectTo(ntohs(address.sin_port));
    pair.gateway = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    EXPECT_GE(pair.library, 0);
    EXPECT_GE(pair.gateway, 0);
    return pair;
}

// A record of `size` bytes (at least H + D) from malloc, filled with a pattern.
unsigned char* makeRecord(int32_t h, int32_t d, bool listen, int socket, std::size_t size = 0) {
    if (size == 0) size = static_cast<std::size_t>(h + d);
    auto* record = static_cast<unsigned char*>(std::malloc(size));
    for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<unsigned char>(i * 7 + 1);
    write32(record + QEL_UI_HEADER_LENGTH, h);
    write32(record + QEL_UI_DATA_LENGTH, d);
    if (size < QEL_UI_MIN_RECORD) return record;  // too small for the other fields
    record[QEL_UI_LISTEN_FLAG] = listen ? 1 : 0;
    write32(record + QEL_UI_SOCKET, socket);
    return record;
}

// The bytes of a reply record with header length h and data length d.
Bytes replyRecord(int32_t h, int32_t d) {
    Bytes reply(static_cast<std::size_t>(std::max(h, 16) + std::max(d, 0)));
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<unsigned char>(0xA0 + i % 50);
    write32(reply.data() + QEL_UI_HEADER_LENGTH, h);
    write32(reply.data() + QEL_UI_DATA_LENGTH, d);
    return reply;
}

// What the fixture gateway does with the record it receives.
struct GatewayPlan {
    bool connectBack = true;
    Bytes tag = Bytes(QEL_UI_HEADER_TAG, QEL_UI_HEADER_TAG + QEL_UI_HEADER_TAG_LENGTH);
    int wrongKeyByte = -1;  // index of the key byte sent altered
    Bytes reply;
    std::size_t replyBytes = kAll;  // the connection is closed after this many reply bytes
};

GatewayPlan neverConnectsBack() {
    GatewayPlan plan;
    plan.connectBack = false;
    return plan;
}

struct GatewaySeen {
    Bytes record;
    bool endOfStream = false;  // the library closed its connection after the OK
    int backConnection = -1;
};

class Gateway {
  public:
    Gateway(int socket, GatewayPlan plan)
        : socket_(socket), plan_(std::move(plan)), thread_([this] { run(); }) {}
    ~Gateway() {
        if (thread_.joinable()) thread_.join();
        if (seen_.backConnection >= 0) ::close(seen_.backConnection);
    }
    const GatewaySeen& join() {
        thread_.join();
        return seen_;
    }

  private:
    void run() {
        Bytes head(16);
        if (readExact(socket_, head.data(), head.size())) {
            const int32_t total = read32(&head[0]) + read32(&head[12]);
            seen_.record = head;
            seen_.record.resize(static_cast<std::size_t>(total));
            if (readExact(socket_, seen_.record.data() + 16, seen_.record.size() - 16)) {
                sendBytes(socket_, {'O', 'K'});
                unsigned char extra;
                seen_.endOfStream = ::recv(socket_, &extra, 1, 0) == 0;
            }
        }
        ::close(socket_);
        if (!plan_.connectBack || seen_.record.size() < QEL_UI_MIN_RECORD) return;

        uint16_t port;
        std::memcpy(&port, &seen_.record[QEL_UI_PORT], 2);
        const int back = connectTo(port);
        if (back < 0) return;
        Bytes key(&seen_.record[QEL_UI_SECURITY_KEY], &seen_.record[QEL_UI_SECURITY_KEY] + 4);
        if (plan_.wrongKeyByte >= 0) key[static_cast<std::size_t>(plan_.wrongKeyByte)] ^= 0x5A;
        Bytes reply = plan_.reply;
        if (plan_.replyBytes < reply.size()) reply.resize(plan_.replyBytes);
        Bytes all = plan_.tag;
        all.insert(all.end(), key.begin(), key.end());
        all.insert(all.end(), reply.begin(), reply.end());
        sendBytes(back, all);
        if (plan_.replyBytes != kAll) {
            ::close(back);
            return;
        }
        seen_.backConnection = back;
    }

    int socket_;
    GatewayPlan plan_;
    GatewaySeen seen_;
    std::thread thread_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class UiConversationTest : public ::testing::Test {
  protected:
    ScratchDir scratch;
    ScopedEnv timeout{"QELUITIMEOUT", "20"};  // a broken case fails instead of hanging
};

TEST_F(UiConversationTest, WithoutListenFlagSendsReadsOkAndCloses) {
    ScopedTrace trace("2");
    const ConnectedPair pair = connectedPair();
    unsigned char* record = makeRecord(kHeader, 10, false, pair.library);
    const Bytes before(record, record + kHeader + 10);
    Gateway gateway(pair.gateway, neverConnectsBack());

    EXPECT_EQ(CMConverseUI(record), 0);
    const GatewaySeen& seen = gateway.join();
    EXPECT_EQ(seen.record, before);
    EXPECT_TRUE(seen.endOfStream);
    EXPECT_EQ(read32(record + QEL_UI_SOCKET), pair.library);
    EXPECT_EQ(Bytes(record, record + kHeader + 10), before);  // nothing filled in
    const std::string text = trace.text();
    EXPECT_TRUE(contains(text, "CMConverseUI"));
    EXPECT_FALSE(contains(text, "start accept listening socket"));
    std::free(record);
}

TEST_F(UiConversationTest, ListeningConversationReceivesTheReplyOnANewConnection) {
    ScopedTrace trace("3");
    const ConnectedPair pair = connectedPair();
    unsigned char* record = makeRecord(kHeader, 30, true, pair.library);
    const Bytes reply = replyRecord(kHeader + 4, 26);  // the reply may be laid out otherwise
    Gateway gateway(pair.gateway, {.reply = reply});

    ASSERT_EQ(CMConverseUI(record), 0);
    const GatewaySeen& seen = gateway.join();
    ASSERT_EQ(seen.record.size(), std::size_t{kHeader + 30});
    EXPECT_TRUE(seen.endOfStream);

    // What was sent: the address, the port twice and a key.
    int16_t address[4];
    std::memcpy(address, &seen.record[QEL_UI_LOCAL_ADDRESS], sizeof address);
    EXPECT_EQ(address[0], 127);
    EXPECT_EQ(address[1], 0);
    EXPECT_EQ(address[2], 0);
    EXPECT_EQ(address[3], 1);
    uint16_t port;
    std::memcpy(&port, &seen.record[QEL_UI_PORT], 2);
    EXPECT_NE(port, 0);
    char portText[16];
    std::snprintf(portText, sizeof portText, "%8hu", port);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&seen.record[QEL_UI_PORT_TEXT]), 8),
              std::string(portText));

    // What came back: the reply in place, the new connection at offset 92.
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if (i >= QEL_UI_SOCKET && i < QEL_UI_SOCKET + 4) continue;
        ASSERT_EQ(record[i], reply[i]) << i;
    }
    // (the new connection may well reuse G's number: G is closed by then)
    const int connection = read32(record + QEL_UI_SOCKET);
    ASSERT_GE(seen.backConnection, 0);
    ASSERT_EQ(::send(connection, "next", 4, MSG_NOSIGNAL), 4);
    unsigned char next[4];
    ASSERT_TRUE(readExact(seen.backConnection, next, 4));
    EXPECT_EQ(std::memcmp(next, "next", 4), 0);
    ::close(connection);

    const std::string text = trace.text();
    std::size_t at = 0;
    for (const char* step :
         {"start accept listening socket", "start verify header", "start verify security key",
          "start receive UI record", "CMCONVERSEUI: UIRecord[125]: ", "start close ls socket"}) {
        at = text.find(step, at);
        EXPECT_NE(at, std::string::npos) << step;
    }
    EXPECT_FALSE(contains(text, "UIRecord[126]"));

    // The key the library chose appears nowhere in the trace, in any usual spelling.
    const unsigned char* key = &seen.record[QEL_UI_SECURITY_KEY];
    uint32_t value;
    std::memcpy(&value, key, 4);
    const uint32_t swapped = __builtin_bswap32(value);
    for (const char* format : {"%08x", "%08X", "%x", "%u"}) {
        for (uint32_t v : {value, swapped}) {
            char spelled[16];
            std::snprintf(spelled, sizeof spelled, format, v);
            EXPECT_FALSE(contains(text, spelled)) << spelled;
        }
    }
    EXPECT_FALSE(contains(text, std::string(reinterpret_cast<const char*>(key), 4)));
    std::free(record);
}

// Two conversations choose different keys.
TEST_F(UiConversationTest, EveryConversationHasAFreshKey) {
    Bytes keys[2];
    for (Bytes& key : keys) {
        const ConnectedPair pair = connectedPair();
        unsigned char* record = makeRecord(kHeader, 0, true, pair.library);
        Gateway gateway(pair.gateway, {.reply = replyRecord(kHeader, 0)});
        ASSERT_EQ(CMConverseUI(record), 0);
        const GatewaySeen& seen = gateway.join();
        key.assign(&seen.record[QEL_UI_SECURITY_KEY], &seen.record[QEL_UI_SECURITY_KEY] + 4);
        ::close(read32(record + QEL_UI_SOCKET));
        std::free(record);
    }
    EXPECT_NE(keys[0], keys[1]);
}

TEST_F(UiConversationTest, WrongTagIsRefusedAfterItsNinthByte) {
    ScopedTrace trace("2");
    const ConnectedPair pair = connectedPair();
    unsigned char* record = makeRecord(kHeader, 0, true, pair.library);
    Bytes tag(QEL_UI_HEADER_TAG, QEL_UI_HEADER_TAG + QEL_UI_HEADER_TAG_LENGTH);
    tag[8] = 0x01;
    Gateway gateway(pair.gateway, {.tag = tag, .reply = replyRecord(kHeader, 0)});

    EXPECT_EQ(CMConverseUI(record), 4);
    gateway.join();
    const std::string text = trace.text();
    EXPECT_TRUE(contains(text, "QELTCPUI: Invalid header2 data received from gateway"));
    EXPECT_EQ(countOf(text, "qel_recv: asked to receive 1 bytes"), 9);
    EXPECT_FALSE(contains(text, "start verify security key"));
    EXPECT_EQ(read32(record + QEL_UI_SOCKET), -1);
    std::free(record);
}

TEST_F(UiConversationTest, KeyWrongInAnyByteIsRefused) {
    for (int wrong = 0; wrong < 4; ++wrong) {
        ScopedTrace trace("2", "trace" + std::to_string(wrong) + ".out");
        const ConnectedPair pair = connectedPair();
        unsigned char* record = makeRecord(kHeader, 0, true, pair.library);
        Gateway gateway(pair.gateway, {.wrongKeyByte = wrong, .reply = replyRecord(kHeader, 0)});

        EXPECT_EQ(CMConverseUI(record), 4) << wrong;
        gateway.join();
        const std::string text = trace.text();
        EXPECT_TRUE(contains(text, "QELTCPUI: Invalid security key received from gateway"))
            << wrong;
        // all four key bytes are read before the comparison
        EXPECT_EQ(countOf(text, "qel_recv: asked to receive 1 bytes"), 13) << wrong;
        EXPECT_FALSE(contains(text, "start receive UI record")) << wrong;
        std::free(record);
    }
}

// With D = 0 the reply ends with its header; the per-byte lines exist only at level 2.
TEST_F(UiConversationTest, ReplyWithoutDataTracesHeaderBytesAtLevelTwoOnly) {
    for (const char* level : {"2", "1"}) {
        ScopedTrace trace(level, std::string("trace") + level + ".out");
        const ConnectedPair pair = connectedPair();
        unsigned char* record = makeRecord(kHeader, 40, true, pair.library);
        const Bytes reply = replyRecord(20, 0);
        Gateway gateway(pair.gateway, {.reply = reply});

        ASSERT_EQ(CMConverseUI(record), 0) << level;
        gateway.join();
        EXPECT_EQ(read32(record), 20);
        EXPECT_EQ(read32(record + QEL_UI_DATA_LENGTH), 0);
        ::close(read32(record + QEL_UI_SOCKET));
        const std::string text = trace.text();
        const int expected = std::string(level) == "2" ? 20 : 0;
        EXPECT_EQ(countOf(text, "CMCONVERSEUI: UIRecord["), expected) << level;
        if (expected != 0) {
            char line[64];
            std::snprintf(line, sizeof line, "CMCONVERSEUI: UIRecord[19]: %x", reply[19]);
            EXPECT_TRUE(contains(text, line));
        }
        std::free(record);
    }
}

// A reply cut anywhere (inside H, the header or the data) ends with 4 and 7839, and the
// record is released: the test never frees it, so the leak check would catch a record kept.
TEST_F(UiConversationTest, ReplyCutShortReleasesTheRecord) {
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{2}, std::size_t{20}, std::size_t{kHeader + 3}}) {
        ScopedTrace trace("1", "trace" + std::to_string(cut) + ".out");
        const ConnectedPair pair = connectedPair();
        unsigned char* record = makeRecord(kHeader, 10, true, pair.library);
        Gateway gateway(pair.gateway, {.reply = replyRecord(kHeader, 10), .replyBytes = cut});

        EXPECT_EQ(CMConverseUI(record), 4) << cut;
        gateway.join();
        EXPECT_TRUE(contains(trace.text(), "7839")) << cut;
    }
}

// Announced lengths the record cannot hold are refused before anything lands past it
// (under AddressSanitizer the record's capacity is exactly what was asked for).
TEST_F(UiConversationTest, ReplyThatDoesNotFitIsRefused) {
    const struct {
        int32_t h;
        int32_t d;
        const char* line;
    } cases[] = {
        {kHeader, 25, "Invalid data length 25"},         // one byte past the record
        {kHeader + 30, 0, "Invalid header length 126"},  // the header alone is too long
        {8, 0, "Invalid header length 8"},               // D would lie outside the header
        {kHeader, -1, "Invalid data length -1"},
        {kHeader, 40000, "Invalid data length 40000"},
    };
    for (const auto& c : cases) {
        ScopedTrace trace("2", std::string(c.line) + ".out");
        const ConnectedPair pair = connectedPair();
        unsigned char* record = makeRecord(kHeader, kFitRecord - kHeader, true, pair.library);
        Gateway gateway(pair.gateway, {.reply = replyRecord(c.h, c.d)});

        EXPECT_EQ(CMConverseUI(record), 4) << c.line;
        gateway.join();
        EXPECT_TRUE(contains(trace.text(), c.line)) << c.line;
        EXPECT_EQ(read32(record + QEL_UI_SOCKET), -1);
        std::free(record);  // still the caller's
    }
}

TEST_F(UiConversationTest, RecordThatCannotBeSentIsRefusedBeforeAnything) {
    const ConnectedPair pair = connectedPair();
    const struct {
        int32_t h;
        int32_t d;
        std::size_t size;
    } cases[] = {
        {kHeader, 25, kFitRecord},              // longer than the storage
        {kHeader, 32767 - kHeader + 1, 40000},  // past the 16-bit counts
        {kHeader, -5, kHeader},
        {16, 0, 40},  // smaller than the fields
    };
    for (const auto& c : cases) {
        unsigned char* record = makeRecord(c.h, c.d, true, pair.library, c.size);
        EXPECT_EQ(CMConverseUI(record), 4) << c.h << " " << c.d;
        if (c.size >= QEL_UI_MIN_RECORD) {
            EXPECT_EQ(read32(record + QEL_UI_SOCKET), pair.library);  // still the caller's
        }
        std::free(record);
    }
    EXPECT_EQ(CMConverseUI(nullptr), 4);
    unsigned char byte;
    EXPECT_EQ(::recv(pair.gateway, &byte, 1, MSG_DONTWAIT), -1);  // nothing was sent
    ::close(pair.library);
    ::close(pair.gateway);
}

TEST_F(UiConversationTest, GatewayThatNeverConnectsBackTimesOut) {
    ScopedTrace trace("1");
    timeout.set("1");
    const ConnectedPair pair = connectedPair();
    unsigned char* record = makeRecord(kHeader, 0, true, pair.library);
    Gateway gateway(pair.gateway, neverConnectsBack());

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(CMConverseUI(record), 4);
    const std::string out = ::testing::internal::GetCapturedStdout();
    gateway.join();
    EXPECT_TRUE(contains(out,
                         "*** ERROR *** Server terminating due to error. ***\n"
                         "*** ERROR *** Refer to trace file for error. ***\n"));
    const std::string text = trace.text();
    EXPECT_TRUE(contains(text, "7848"));
    EXPECT_TRUE(contains(text, std::to_string(ETIMEDOUT)));
    EXPECT_EQ(read32(record + QEL_UI_SOCKET), -1);
    std::free(record);
}

TEST_F(UiConversationTest, GatewayThatNeverAnswersOkFails) {
    ScopedTrace trace("2");
    const ConnectedPair pair = connectedPair();
    unsigned char* record = makeRecord(kHeader, 0, false, pair.library);
    std::thread gateway([fd = pair.gateway] {
        Bytes all(kHeader);
        readExact(fd, all.data(), all.size());
        ::close(fd);
    });
    EXPECT_EQ(CMConverseUI(record), 4);
    gateway.join();
    const std::string text = trace.text();
    EXPECT_TRUE(contains(text, "QELTCPUI: Error receiving OK notification"));
    EXPECT_TRUE(contains(text, "7839"));
    std::free(record);
}

}  // namespace
}  // namespace qel::test
