// What of gRPC's text of a failed connection goes into the insert of 7300.
#include <gtest/gtest.h>

#include "driver_errors.h"

namespace {

using qel::tcp::connectionFailureText;

TEST(ConnectionFailureText, KeepsTheReasonDropsWhatOtherInsertsSay) {
    const struct {
        const char* message;
        const char* text;
    } cases[] = {
        {"failed to connect to all addresses; last error: UNKNOWN: ipv4:10.0.0.1:7510: "
         "Failed to connect to remote host: Connection refused",
         "Failed to connect to remote host: Connection refused"},
        {"failed to connect to all addresses; last error: UNAVAILABLE: ipv6:[::1]:7510: "
         "Socket closed",
         "Socket closed"},
        {"failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:7510: Ssl "
         "handshake failed: SSL_ERROR_SSL",
         "Ssl handshake failed: SSL_ERROR_SSL"},
        // Anything else stays as it is.
        {"DNS resolution failed for nohost:7510", "DNS resolution failed for nohost:7510"},
        {"ipv4:no separator", "ipv4:no separator"},
        {"", ""},
    };
    // Streaming the message names the failing case in the assertion output.
    for (const auto& c : cases) EXPECT_EQ(connectionFailureText(c.message), c.text) << c.message;
}

}  // namespace
