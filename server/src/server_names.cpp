/*
 * Helpers for blank-padded client names that ignore letter case: trimming trailing blanks,
 * matching a requested server id against this server's id, and upper-casing ASCII letters.
 */
#include "server_names.h"

#include "common/text_compare.h"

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
    // Both sides are trimmed, so "orders   " matches "ORDERS". An all-blank request trims to empty
    // and matches any server.
    return asked.empty() || common::equalsIgnoringCase(asked, withoutTrailingBlanks(serverId));
}

std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upper(c);
    return result;
}

}  // namespace qel::server
