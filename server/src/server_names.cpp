#include "server_names.h"

namespace qel::server {

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string_view withoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool namesThisServer(std::string_view asked, std::string_view serverId) {
    asked = withoutTrailingBlanks(asked);
    serverId = withoutTrailingBlanks(serverId);
    if (asked.empty()) return true;
    if (asked.size() != serverId.size()) return false;
    for (std::size_t i = 0; i < asked.size(); ++i)
        if (upper(asked[i]) != upper(serverId[i])) return false;
    return true;
}

std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upper(c);
    return result;
}

}  // namespace qel::server
