/*
 * Turns a linkage record into the gRPC target of a call: providerURL when the record may hold it
 * and it is not blank, otherwise Location passed through withDefaultPort. withDefaultPort trims
 * spaces and tabs, keeps a host with one port or a bracketed address followed by anything, adds
 * the default port to a bare host or a closed bracket, and brackets an unbracketed address with
 * several colons. recordHasProviderUrl guards targetOf, so providerURL is read only from records
 * long enough to hold it.
 */
#include "server_target.h"

#include <cstring>

namespace qel::tcp {

namespace {

// Drops tabs as well as spaces, unlike trimmedField, which drops only spaces.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

}  // namespace

std::string withDefaultPort(std::string_view location) {
    location = trimmed(location);
    if (location.empty()) return {};
    const std::string port(kDefaultPort);
    if (location.front() == '[') {
        const std::size_t close = location.find(']');
        // "[addr]" gets the port; "[addr]:port" (or anything after the bracket) stays.
        if (close != std::string_view::npos && close + 1 == location.size())
            return std::string(location) + ":" + port;
        return std::string(location);
    }
    const std::size_t firstColon = location.find(':');
    // No colon means no port: "node1" becomes "node1:7510".
    if (firstColon == std::string_view::npos) return std::string(location) + ":" + port;
    // Two colons or more without brackets: a bare IPv6 address.
    if (location.find(':', firstColon + 1) != std::string_view::npos) {
        std::string bracketed;  // appended piece by piece: g++ 12 warns falsely on "[" + s
        bracketed.reserve(location.size() + port.size() + 3);
        bracketed.append("[").append(location).append("]:").append(port);
        return bracketed;
    }
    return std::string(location);
}

bool recordHasProviderUrl(const LinkageEntry& record) {
    // Four bytes are compared, so the tag must be the three letters followed by a NUL.
    return record.version >= 3 || std::memcmp(record.recordTag, "COD", 4) == 0;
}

std::optional<std::string> targetOf(const LinkageEntry& record) {
    if (recordHasProviderUrl(record)) {
        const std::string_view url = trimmedField(record.providerURL);
        if (!url.empty()) return std::string(url);
    }
    std::string location = withDefaultPort(trimmedField(record.Location));
    if (location.empty()) return std::nullopt;
    return location;
}

}  // namespace qel::tcp
