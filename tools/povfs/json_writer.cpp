/*
 * Builds JSON text in one string: jsonString quotes and escapes text, and JsonWriter appends items
 * while a stack with one level per open object or array decides where commas, new lines and
 * indentation go. Each begin call needs its matching end call, and a key must come right before
 * its value.
 */
#include "json_writer.h"

#include <cstdio>

namespace qel::povfs {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none
// (overlong forms, surrogates and code points above U+10FFFF are not valid).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // The lead byte narrows the second byte's range: 0xE0 and 0xF0 exclude overlong forms, 0xED
    // excludes surrogates (0xED 0xA0 0x80 gives 0), and 0xF4 stops at U+10FFFF; leads 0xC0, 0xC1
    // and 0xF5 upward fall to the else branch.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so its lead byte is escaped
    // alone.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

void appendByteEscape(std::string& out, unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", byte);
    out += escape;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // A valid sequence such as E2 82 AC is copied whole; otherwise only its first byte is
        // escaped and the scan goes on at the next byte, so valid characters after a bad byte
        // survive.
        if (byte >= 0x80) {
            if (const std::size_t length = utf8SequenceLength(text, at)) {
                out.append(text.substr(at, length));
                at += length;
            } else {
                appendByteEscape(out, byte);
                ++at;
            }
            continue;
        }
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (byte < 0x20 || byte == 0x7F)
                    appendByteEscape(out, byte);
                else
                    out += static_cast<char>(byte);
        }
        ++at;
    }
    out += '"';
    return out;
}

void JsonWriter::beforeValue() {
    // A value right after its key stays on the key's line, with no comma or indent.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    // Later items of a level get a comma; each item starts a new line indented two spaces per open
    // level, so depth 2 gives four spaces.
    if (!levels_.back().empty) text_ += ',';
    levels_.back().empty = false;
    text_ += '\n';
    text_.append(levels_.size() * 2, ' ');
}

void JsonWriter::open(char bracket) {
    beforeValue();
    text_ += bracket;
    levels_.push_back({});
}

void JsonWriter::close(char bracket) {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    // An empty level closes on the same line, giving {} or []; otherwise the bracket goes on its
    // own line at the outer level's indent.
    if (!empty) {
        text_ += '\n';
        text_.append(levels_.size() * 2, ' ');
    }
    text_ += bracket;
    if (levels_.empty()) text_ += '\n';
}

JsonWriter& JsonWriter::beginObject() {
    open('{');
    return *this;
}
JsonWriter& JsonWriter::endObject() {
    close('}');
    return *this;
}
JsonWriter& JsonWriter::beginArray() {
    open('[');
    return *this;
}
JsonWriter& JsonWriter::endArray() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    text_ += jsonString(name);
    text_ += ": ";
    // The flag makes the value's beforeValue skip the separator the key already got.
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    beforeValue();
    text_ += jsonString(text);
    return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
    beforeValue();
    text_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
    beforeValue();
    text_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool truth) {
    beforeValue();
    text_ += truth ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    beforeValue();
    text_ += "null";
    return *this;
}

}  // namespace qel::povfs
