// Names as clients send them: fixed-width fields padded with blanks, compared without
// regard to letter case.
#pragma once

#include <string>
#include <string_view>

namespace qel::server {

std::string_view withoutTrailingBlanks(std::string_view text);

// True when a server id sent by a client names this server: empty takes any server,
// otherwise equal without regard to letter case and trailing blanks.
bool namesThisServer(std::string_view asked, std::string_view serverId);

// Upper case, ASCII letters only.
std::string upperCase(std::string_view text);

}  // namespace qel::server
