// The gRPC target of a call, from its linkage record.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "qel40api.h"

namespace qel::tcp {

inline constexpr std::string_view kDefaultPort = "7510";

// `location` with the default port added when it names none: "node1" -> "node1:7510",
// "[::1]" -> "[::1]:7510"; "host:port" and "[::1]:port" stay. A bare IPv6 address
// ("::1") is put in brackets first. Blanks around it are dropped; empty stays empty.
std::string withDefaultPort(std::string_view location);

// Whether the record reaching the driver holds providerURL: records of version 3 do, and so
// does the library's copy filled from the linkage tables (tagged "COD"), which is a whole
// record whatever the caller's version. A program's own record of version 1 or 2 may end
// before it, so the field is not read there.
bool recordHasProviderUrl(const LinkageEntry& record);

// providerURL when the record has it and it is set, else Location with the default port;
// nothing when neither is set (reason 7306).
std::optional<std::string> targetOf(const LinkageEntry& record);

// A fixed-width field up to its first NUL or its width, blanks around it dropped.
template <std::size_t Width>
std::string_view trimmedField(const char (&field)[Width]) {
    std::string_view text(field, strnlen(field, Width));
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

}  // namespace qel::tcp
