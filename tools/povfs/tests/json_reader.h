// A small JSON reader for the tests: parses the whole text or fails the test, so a report
// that is not valid JSON (a stray comma, a bad escape, text around it) cannot pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qel::povfs::testing {

struct JsonValue {
    using Object = std::map<std::string, JsonValue>;
    using Array = std::vector<JsonValue>;
    // Arrays and objects are held through shared_ptr, so copies of a JsonValue share one
    // container.
    std::variant<std::nullptr_t, bool, std::int64_t, std::string, std::shared_ptr<Array>,
                 std::shared_ptr<Object>>
        value;

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    // Each accessor uses std::get, so asking for the wrong kind throws std::bad_variant_access and
    // the test fails rather than reading a wrong value.
    bool boolean() const { return std::get<bool>(value); }
    std::int64_t number() const { return std::get<std::int64_t>(value); }
    const std::string& string() const { return std::get<std::string>(value); }
    const Array& array() const { return *std::get<std::shared_ptr<Array>>(value); }
    const Object& object() const { return *std::get<std::shared_ptr<Object>>(value); }
    // Needs an object; since member names are unique, count is 0 or 1.
    bool has(const std::string& name) const { return object().count(name) == 1; }
    // at() throws std::out_of_range for a missing member or index.
    const JsonValue& operator[](const std::string& name) const { return object().at(name); }
    const JsonValue& operator[](std::size_t index) const { return array().at(index); }
};

class JsonReader {
  public:
    explicit JsonReader(std::string text) : text_(std::move(text)) {}

    // The value of the whole text; throws std::runtime_error at the first fault.
    JsonValue document() {
        // Exactly one value may appear; after it only whitespace is allowed, so "1 2" or "{} x"
        // fail.
        JsonValue result = value();
        space();
        if (at_ != text_.size()) fail("text after the value");
        return result;
    }

  private:
    [[noreturn]] void fail(const std::string& what) {
        // The message carries the offset of the next unread character, e.g. "expected : at 7".
        throw std::runtime_error(what + " at " + std::to_string(at_));
    }
    void space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }
    // Skips whitespace before comparing and returns false at the end of the text without moving.
    bool take(char c) {
        space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("expected ") + c);
    }
    // Does not skip whitespace; value() has already done so before calling it.
    bool word(const std::string& w) {
        if (text_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }
    JsonValue value() {
        space();
        if (at_ >= text_.size()) fail("value missing");
        JsonValue result;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            auto object = std::make_shared<JsonValue::Object>();
            // Taking '}' at once accepts the empty object.
            if (!take('}')) {
                do {
                    space();
                    // string() needs the quote right at at_, so the whitespace is skipped first.
                    const std::string name = string();
                    expect(':');
                    // emplace reports a name already present, which fails the parse instead of
                    // keeping either value.
                    if (!object->emplace(name, value()).second) fail("member twice: " + name);
                } while (take(','));
                expect('}');
            }
            result.value = object;
        } else if (c == '[') {
            ++at_;
            auto array = std::make_shared<JsonValue::Array>();
            if (!take(']')) {
                // As with objects, a comma before ']' makes value() fail with "unexpected
                // character".
                do array->push_back(value());
                while (take(','));
                expect(']');
            }
            result.value = array;
        } else if (c == '"') {
            result.value = string();
        } else if (word("true")) {
            result.value = true;
        } else if (word("false")) {
            result.value = false;
        } else if (word("null")) {
            result.value = nullptr;
        } else {
            // Only an optional minus and digits are read; with "1.5" the ".5" remains, and the
            // next expect or the end check fails.
            const std::size_t start = at_;
            if (text_[at_] == '-') ++at_;
            while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
            if (at_ == start) fail("unexpected character");
            // More digits than int64 holds make stoll throw std::out_of_range.
            result.value = std::stoll(text_.substr(start, at_ - start));
        }
        return result;
    }
    // A string; \uXXXX below 0x100 becomes that byte, which is how the reports write
    // bytes that are not UTF-8 (the tests need no other code points).
    std::string string() {
        // Called with at_ on the opening quote; whitespace is never skipped here.
        if (at_ >= text_.size() || text_[at_] != '"') fail("expected a string");
        ++at_;
        std::string out;
        while (true) {
            if (at_ >= text_.size()) fail("string not ended");
            const unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return out;
            // Raw bytes below 0x20 are refused, as JSON requires them escaped.
            if (c < 0x20) fail("control byte in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size()) fail("escape not ended");
            const char e = text_[at_++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (at_ + 4 > text_.size()) fail("short \\u escape");
                    const unsigned long code = std::stoul(text_.substr(at_, 4), nullptr, 16);
                    at_ += 4;
                    // Anything above 0xFF, including each half of a surrogate pair, is refused.
                    if (code > 0xFF) fail("code point above 0xFF");
                    out += static_cast<char>(code);
                    break;
                }
                default: fail("bad escape");
            }
        }
    }

    std::string text_;
    // Offset of the next unread character, moved forward only by the parsing methods.
    std::size_t at_ = 0;
};

// Any fault throws std::runtime_error out of the test body, and gtest reports that as a failure.
inline JsonValue parseJson(const std::string& text) { return JsonReader(text).document(); }

}  // namespace qel::povfs::testing
