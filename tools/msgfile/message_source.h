// Reading the plain-text source of a message file ("NNNN text" lines) and writing the
// binary message file the run time reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel::msgfile {

struct Message {
    std::string number;  // four digits
    std::string text;    // at most 250 characters
};

struct SourceError {
    int line = 0;
    std::string problem;
};

// Parses the source. Blank lines and lines starting with '#' are skipped; a line is
// four digits, blanks, and the text (a trailing carriage return is dropped). Numbers
// must be unique, texts must fit the record and every '%' must name an insert 1 to 9.
// Problems are collected in `errors`; the messages read are returned in file order.
std::vector<Message> parseSource(std::string_view source, std::vector<SourceError>& errors);

// The bytes of the message file: the 16-byte header and one 254-byte record each.
std::string buildMessageFile(const std::vector<Message>& messages);

}  // namespace qel::msgfile
