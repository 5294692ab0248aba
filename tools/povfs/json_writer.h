// A small JSON writer for the reports of `--json`: objects, arrays, strings, whole numbers
// and booleans, indented two spaces a level, commas placed by the writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::povfs {

// `text` as a JSON string with its quotes. Valid UTF-8 passes as it is; quote, backslash
// and control bytes are escaped, and every byte that is not part of a valid UTF-8 sequence
// becomes \u00XX (the byte read as Latin-1), so the output is always valid JSON.
std::string jsonString(std::string_view text);

class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The name of the next member of the open object.
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(std::uint64_t number);
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(std::uint32_t number) { return value(std::uint64_t{number}); }
    JsonWriter& value(int number) { return value(std::int64_t{number}); }
    JsonWriter& value(bool truth);
    JsonWriter& null();

    // The document so far, ending in a new line once the outermost value is closed.
    const std::string& text() const { return text_; }

  private:
    void beforeValue();
    void open(char bracket);
    void close(char bracket);

    struct Level {
        bool empty = true;
    };
    std::string text_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

}  // namespace qel::povfs
