/*
 * Turns message source text into records and packs them into a binary message file. parseSource
 * checks each line's number, text length, NUL bytes, insert marks and uniqueness, keeps the valid
 * lines in source order and records one error per bad line. buildMessageFile then writes a header
 * followed by one fixed-size record per message.
 */
#include "message_source.h"

#include <cstring>
#include <set>

#include "message_file_format.h"

namespace qel::msgfile {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Every '%' must be followed by an insert number 1 to 9; anything else makes the
// text unusable for the reader.
bool insertMarksValid(std::string_view text, std::string& problem) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // For example, "%1" and "%9" pass, while a trailing "%", "%%" or "%0" fails here and "%12"
        // fails below; the column counts from the start of the text, after the number and its
        // blanks.
        if (i + 1 >= text.size() || text[i + 1] < '1' || text[i + 1] > '9') {
            problem = "'%' at column " + std::to_string(i + 1) + " is not followed by 1 to 9";
            return false;
        }
        if (i + 2 < text.size() && isDigit(text[i + 2])) {
            problem = "insert number at column " + std::to_string(i + 1) + " is above 9";
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<Message> parseSource(std::string_view source, std::vector<SourceError>& errors) {
    std::vector<Message> messages;
    std::set<std::string> seen;
    int lineNumber = 0;
    while (!source.empty()) {
        const std::size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        // The rest is consumed before any check, so a `continue` can never loop on the same line.
        source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only a '#' in the first column makes a comment, and lineNumber still counts the skipped
        // lines.
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#')
            continue;
        auto fail = [&](std::string problem) {
            errors.push_back({lineNumber, std::move(problem)});
        };
        if (line.size() < kNumberLength || !isDigit(line[0]) || !isDigit(line[1]) ||
            !isDigit(line[2]) || !isDigit(line[3]) ||
            (line.size() > kNumberLength && line[4] != ' ' && line[4] != '\t')) {
            fail("a line must start with a four-digit message number");
            continue;
        }
        Message message{std::string(line.substr(0, kNumberLength)), {}};
        std::string_view text = line.substr(kNumberLength);
        // find_first_not_of gives npos for an all-blank text, which min turns into an empty text.
        text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
        if (text.size() > kTextLength) {
            fail("the text is longer than " + std::to_string(kTextLength) + " characters");
            continue;
        }
        if (text.find('\0') != std::string_view::npos) {
            fail("the text holds a NUL character");
            continue;
        }
        std::string problem;
        if (!insertMarksValid(text, problem)) {
            fail(problem);
            continue;
        }
        // A number is remembered only once every other check has passed, so a rejected line never
        // makes a later one a duplicate.
        if (!seen.insert(message.number).second) {
            fail("message " + message.number + " is given twice");
            continue;
        }
        message.text = std::string(text);
        messages.push_back(std::move(message));
    }
    return messages;
}

std::string buildMessageFile(const std::vector<Message>& messages) {
    Header header{};
    writeLittleEndian32(header.magic, kMagic);
    writeLittleEndian32(header.firstRecord, sizeof(Header));
    header.mustBeFour = 4;
    // The header and records are appended as their raw in-memory bytes, in the order of
    // `messages`.
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    for (const Message& message : messages) {
        Record record{};
        std::memcpy(record.number, message.number.data(), kNumberLength);
        // The record is zero-initialised, so the bytes after the text stay zero.
        std::memcpy(record.text, message.text.data(), message.text.size());
        bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    return bytes;
}

}  // namespace qel::msgfile
