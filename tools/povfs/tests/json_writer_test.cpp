// The JSON writer: strings come back byte for byte through a strict reader, and the
// document's structure (commas, nesting, empty containers) is valid JSON.
#include "json_writer.h"

#include <gtest/gtest.h>

#include "json_reader.h"

namespace qel::povfs {
namespace {

using testing::parseJson;

TEST(JsonString, EscapesWhatJsonForbidsAndKeepsValidUtf8) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001F\u007F")"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        // Bytes that are no UTF-8: a lone continuation, a cut sequence, an overlong form,
        // a surrogate, beyond U+10FFFF.
        {"\x80", R"("\u0080")"},
        {"\xC3", R"("\u00C3")"},
        {"\xE2\x82", R"("\u00E2\u0082")"},
        {"\xC0\xAF", R"("\u00C0\u00AF")"},
        {"\xED\xA0\x80", R"("\u00ED\u00A0\u0080")"},
        {"\xF4\x90\x80\x80", R"("\u00F4\u0090\u0080\u0080")"},
        {"\xFF" "A", R"("\u00FFA")"},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.in), c.out) << c.out;
}

TEST(JsonString, EveryByteComesBackThroughAReader) {
    std::string all;
    for (int b = 0; b < 0x80; ++b) all += static_cast<char>(b);
    EXPECT_EQ(parseJson(jsonString(all)).string(), all);
    const std::string latin = "\x80\xFE\xFF";
    EXPECT_EQ(parseJson(jsonString(latin)).string(), latin);
}

TEST(JsonWriter, NestedDocumentIsValidJson) {
    JsonWriter json;
    json.beginObject();
    json.key("name").value("x");
    json.key("count").value(std::uint64_t{18446744073709551615ull});
    json.key("negative").value(-1);
    json.key("empty").beginArray().endArray();
    json.key("none").beginObject().endObject();
    json.key("list").beginArray();
    json.beginObject().key("a").value(true).key("b").null().endObject();
    json.value(std::int64_t{7});
    json.endArray();
    json.endObject();

    const std::string& text = json.text();
    ASSERT_EQ(text.back(), '\n');
    // The reader reads signed numbers; the largest count is compared as text.
    EXPECT_NE(text.find("\"count\": 18446744073709551615,"), std::string::npos);
    std::string readable = text;
    readable.replace(readable.find("18446744073709551615"), 20, "1");
    const auto document = parseJson(readable);
    EXPECT_EQ(document["name"].string(), "x");
    EXPECT_EQ(document["negative"].number(), -1);
    EXPECT_TRUE(document["empty"].array().empty());
    EXPECT_TRUE(document["none"].object().empty());
    EXPECT_TRUE(document["list"][0]["a"].boolean());
    EXPECT_TRUE(document["list"][0]["b"].isNull());
    EXPECT_EQ(document["list"][1].number(), 7);
}

}  // namespace
}  // namespace qel::povfs
