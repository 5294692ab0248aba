// The target of a call from its linkage record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "server_target.h"

namespace {

using qel::tcp::targetOf;
using qel::tcp::withDefaultPort;

TEST(WithDefaultPort, AddsThePortOnlyWhereNoneIsGiven) {
    const struct {
        const char* location;
        const char* target;
    } cases[] = {
        {"node1", "node1:7510"},
        {"node1:8000", "node1:8000"},
        {"  node1  ", "node1:7510"},
        {"10.1.2.3", "10.1.2.3:7510"},
        {"[::1]", "[::1]:7510"},
        {"[::1]:9000", "[::1]:9000"},
        {"::1", "[::1]:7510"},
        {"fe80::2:3", "[fe80::2:3]:7510"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(withDefaultPort(c.location), c.target) << c.location;
}

LinkageEntry record(int32_t version, const char* location, const char* url) {
    LinkageEntry entry{};
    entry.version = version;
    std::strncpy(entry.Location, location, sizeof entry.Location);
    std::strncpy(entry.providerURL, url, sizeof entry.providerURL);
    return entry;
}

TEST(TargetOf, ProviderUrlBeforeLocation) {
    EXPECT_EQ(targetOf(record(3, "node1", "dns:///node2:7600")), "dns:///node2:7600");
    EXPECT_EQ(targetOf(record(3, "node1", "")), "node1:7510");
    EXPECT_EQ(targetOf(record(3, "", "127.0.0.1:9")), "127.0.0.1:9");
    EXPECT_EQ(targetOf(record(3, "", "")), std::nullopt);
    // A Location filling its whole width has no terminator.
    LinkageEntry full = record(3, "", "");
    std::memset(full.Location, 'a', sizeof full.Location);
    EXPECT_EQ(targetOf(full), std::string(20, 'a') + ":7510");
}

TEST(TargetOf, ProviderUrlOnlyWhereTheRecordHoldsIt) {
    // A program's own record of version 1 or 2 may end before providerURL.
    EXPECT_EQ(targetOf(record(2, "node1", "ignored:1")), "node1:7510");
    EXPECT_EQ(targetOf(record(1, "", "ignored:1")), std::nullopt);
    // The library's copy filled from the linkage tables is whole for every version.
    LinkageEntry fromTable = record(1, "node1", "node3:7000");
    std::memcpy(fromTable.recordTag, "COD", 4);
    EXPECT_EQ(targetOf(fromTable), "node3:7000");
}

TEST(TargetOf, ShortRecordIsNotReadPastItsEnd) {
    // A version 2 record that ends after driverData2, in a block of just that size: reading
    // providerURL would be caught by AddressSanitizer.
    constexpr std::size_t kVersion2Size = offsetof(LinkageEntry, providerURL);
    auto block = std::make_unique<unsigned char[]>(kVersion2Size);
    std::memset(block.get(), 0, kVersion2Size);
    LinkageEntry full = record(2, "node9", "");
    std::memcpy(block.get(), &full, kVersion2Size);
    EXPECT_EQ(targetOf(*reinterpret_cast<const LinkageEntry*>(block.get())), "node9:7510");
}

}  // namespace
