/*
 * Converts between a data file's attributes and records and the dump's text lines: one header
 * line, one line per record in one of three formats, and an end line with the record count.
 * Encoding and decoding run through 256-entry tables built at compile time. One table says how
 * each byte is escaped, one gives the value of each hex digit, and one says how each character of
 * an escaped line is read. parseHeaderLine splits the first line into name=value fields and takes
 * each known field out of a map, so a repeated field or a leftover field is refused.
 * createAttributes turns a parsed header into the attribute bytes that create takes.
 */
#include "dump_format.h"

#include <array>
#include <charconv>
#include <cstring>
#include <map>

namespace qel::povfs {

namespace {

// Lower-case only: the escaped and hex formats always write lower case, while kHexValue reads
// either case.
constexpr char kHexDigits[] = "0123456789abcdef";

// One byte as the escaped format writes it: up to four characters.
struct EscapedByte {
    // The characters are padded with zeros past `length`, so encodeRecordLine can copy all four at
    // once.
    char text[4];
    std::uint8_t length;
};

// A backslash becomes two backslashes, bytes 0x20 to 0x7E stay as they are, and every other byte
// becomes backslash, x and two hex digits. For example, 0x0A becomes \x0a, so no record line ever
// holds a raw newline.
constexpr std::array<EscapedByte, 256> makeEscapeTable() {
    std::array<EscapedByte, 256> table{};
    for (int b = 0; b < 256; ++b) {
        EscapedByte& e = table[b];
        // This is tested before the printable range because the backslash (0x5C) lies inside that
        // range and would otherwise be written bare, which decodeEscaped could not read back.
        if (b == '\\') {
            e = {{'\\', '\\', 0, 0}, 2};
        } else if (b >= 0x20 && b <= 0x7E) {
            e = {{char(b), 0, 0, 0}, 1};
        } else {
            e = {{'\\', 'x', kHexDigits[b >> 4], kHexDigits[b & 15]}, 4};
        }
    }
    return table;
}
constexpr std::array<EscapedByte, 256> kEscapeTable = makeEscapeTable();

// 0xFF marks a character that is not a hex digit; it cannot collide with a digit value, because
// digits map only to 0..15.
constexpr std::uint8_t kNotHex = 0xFF;
// Upper-case A to F map to the same values as lower case, so a dump with upper-case digits still
// loads.
constexpr std::array<std::uint8_t, 256> makeHexValueTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = kNotHex;
    for (int d = 0; d < 10; ++d) table['0' + d] = std::uint8_t(d);
    for (int d = 0; d < 6; ++d) {
        table['a' + d] = std::uint8_t(10 + d);
        table['A' + d] = std::uint8_t(10 + d);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> kHexValue = makeHexValueTable();

// How a character of an escaped line is read.
enum : std::uint8_t { kPlain, kBackslash, kRefused };
// Only printable characters and the backslash pass on an escaped line. A raw tab, a raw control
// byte or a byte of 0x80 or above is refused, since the encoder never writes one.
constexpr std::array<std::uint8_t, 256> makeLineCharTable() {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = (c >= 0x20 && c <= 0x7E) ? kPlain : kRefused;
    table['\\'] = kBackslash;
    return table;
}
constexpr std::array<std::uint8_t, 256> kLineChar = makeLineCharTable();

// Every escape shrinks to one byte, so the output never exceeds line.size(). It is filled by
// pointer and then cut to the real length. For example, the 7 characters a, backslash, x, 4, 1,
// backslash, backslash decode to the 3 bytes 'a', 'A', backslash.
bool decodeEscaped(std::string_view line, std::vector<std::uint8_t>& out, std::size_t& badColumn) {
    out.resize(line.size());  // never longer than the line
    std::uint8_t* dest = out.data();
    const auto* p = reinterpret_cast<const std::uint8_t*>(line.data());
    const auto* end = p + line.size();
    const auto* begin = p;
    while (p < end) {
        switch (kLineChar[*p]) {
            case kPlain:
                *dest++ = *p++;
                continue;
            case kBackslash:
                // A doubled backslash is tried first. Otherwise the escape needs all four
                // characters, x and two hex digits, inside the line.
                if (end - p >= 2 && p[1] == '\\') {
                    *dest++ = '\\';
                    p += 2;
                    continue;
                }
                if (end - p >= 4 && p[1] == 'x' && kHexValue[p[2]] != kNotHex &&
                    kHexValue[p[3]] != kNotHex) {
                    *dest++ = std::uint8_t(kHexValue[p[2]] << 4 | kHexValue[p[3]]);
                    p += 4;
                    continue;
                }
                // A lone backslash, a backslash at the end of the line, or \x without two hex
                // digits after it falls out of the switch to the error below.
                break;
            default:
                break;
        }
        // The column is 1-based and points at the refused character, or at the backslash of a bad
        // escape. In "ab\q" it is 3.
        badColumn = std::size_t(p - begin) + 1;
        return false;
    }
    out.resize(std::size_t(dest - out.data()));
    return true;
}

// Whole pairs are decoded first, and a trailing odd digit is reported only after every pair before
// it has decoded.
bool decodeHex(std::string_view line, std::vector<std::uint8_t>& out, std::size_t& badColumn) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(line.data());
    out.resize(line.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t high = kHexValue[p[2 * i]];
        const std::uint8_t low = kHexValue[p[2 * i + 1]];
        if (high == kNotHex || low == kNotHex) {
            // Pair i covers columns 2i+1 and 2i+2, so a bad high digit in the first pair reports
            // column 1 and a bad low digit reports column 2.
            badColumn = 2 * i + (high == kNotHex ? 1 : 2);
            return false;
        }
        out[i] = std::uint8_t(high << 4 | low);
    }
    if (line.size() % 2 != 0) {
        // For "abc", the pair "ab" decodes, and column 3 (the lone 'c') is reported.
        badColumn = line.size();  // half a byte at the end
        return false;
    }
    return true;
}

// The whole text must be one number in the range of `Number`. "12x", " 12", and 70000 for a 16-bit
// field all fail, and empty text is refused before from_chars runs.
template <typename Number>
bool parseNumber(std::string_view text, Number& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Reads "position:length" followed by optional ":dup" and ":uint32" in either order, each at most
// once. For example, "1:8:dup" gives position 1, length 8, duplicates. "1:0", "1:8:dup:dup" and
// "1:8:x" are refused, and position and length must lie in 1..65535.
bool parseKey(std::string_view text, DumpKey& key) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        // On the last part colon is npos, so colon - start wraps around and substr takes the rest
        // of the text.
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 4) return false;
    if (!parseNumber(parts[0], key.position) || !parseNumber(parts[1], key.length)) return false;
    if (key.position < 1 || key.position > 0xFFFF || key.length < 1 || key.length > 0xFFFF)
        return false;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] == "dup" && !key.duplicates) {
            key.duplicates = true;
        } else if (parts[i] == "uint32" && !key.numeric) {
            key.numeric = true;
        } else {
            return false;
        }
    }
    return true;
}

// Keys are separated by commas; empty text fails in parseKey, so at least one key is needed. The
// list may hold at most 255 keys.
bool parseKeyList(std::string_view text, std::vector<DumpKey>& keys) {
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        DumpKey key;
        if (!parseKey(text.substr(start, comma - start), key)) return false;
        keys.push_back(key);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return keys.size() <= 255;
}

}  // namespace

// These are the spellings of the header's format field. A value that matches no case also gives
// "escaped".
std::string_view formatName(DumpFormat format) {
    switch (format) {
        case DumpFormat::kHex:
            return "hex";
        case DumpFormat::kPrintable:
            return "printable";
        case DumpFormat::kEscaped:
            break;
    }
    return "escaped";
}

// Fields are written in a fixed order. The version field appears only for indexed files, and keys
// is a key list for indexed files but a bare count for sequential ones. For example: "povfs-dump 1
// organisation=sequential min=10 max=80 third=0 options=0 keys=0 format=hex".
std::string formatHeaderLine(const DumpHeader& h) {
    const bool indexed = h.organisation == DumpOrganisation::kIndexed;
    std::string line(kDumpMagic);
    line += ' ';
    line += std::to_string(kDumpVersion);
    line += indexed ? " organisation=indexed" : " organisation=sequential";
    if (indexed) line += h.olderVersion ? " version=older" : " version=current";
    line += " min=" + std::to_string(h.minRecordLength);
    line += " max=" + std::to_string(h.maxRecordLength);
    line += " third=" + std::to_string(h.thirdLength);
    line += " options=" + std::to_string(h.options);
    line += " keys=";
    if (indexed) {
        for (std::size_t i = 0; i < h.keys.size(); ++i) {
            const DumpKey& k = h.keys[i];
            if (i > 0) line += ',';
            line += std::to_string(k.position) + ':' + std::to_string(k.length);
            if (k.duplicates) line += ":dup";
            if (k.numeric) line += ":uint32";
        }
    } else {
        line += std::to_string(h.sequentialKeyCount);
    }
    // records is written only when the header carries a count; parseHeaderLine treats it as
    // optional.
    if (h.records) line += " records=" + std::to_string(*h.records);
    line += " format=";
    line += formatName(h.format);
    line += '\n';
    return line;
}

// Words are split on single spaces, so two spaces in a row make an empty word, which is refused as
// not a name=value field. After the version, fields may come in any order.
bool parseHeaderLine(std::string_view line, DumpHeader& out, std::string& error) {
    out = DumpHeader{};
    std::vector<std::string_view> words;
    // The loop uses <= so that an empty line, or a line ending in a space, still yields a last
    // (empty) word; words[0] therefore always exists.
    for (std::size_t start = 0; start <= line.size();) {
        std::size_t space = line.find(' ', start);
        if (space == std::string_view::npos) space = line.size();
        words.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    if (words[0] != kDumpMagic) {
        error = "not a povfs dump: the first line does not begin with \"povfs-dump\"";
        return false;
    }
    int version = 0;
    if (words.size() < 2 || !parseNumber(words[1], version)) {
        error = "the dump's version number is missing or not a number";
        return false;
    }
    if (version != kDumpVersion) {
        error = "dump version " + std::string(words[1]) +
                " is not known (this povfs reads version " + std::to_string(kDumpVersion) + ")";
        return false;
    }
    // The map holds views into `line`, so the map must not outlive it; emplace refusing a second
    // entry is what detects a repeated name.
    std::map<std::string_view, std::string_view> fields;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::size_t eq = words[i].find('=');
        // eq == 0 refuses a word with no name, such as "=3".
        if (eq == std::string_view::npos || eq == 0) {
            // Built by append: g++ 12 warns wrongly (-Wrestrict) about "..." + std::string.
            error.assign("\"").append(words[i]).append("\" is not a name=value field");
            return false;
        }
        const std::string_view name = words[i].substr(0, eq);
        if (!fields.emplace(name, words[i].substr(eq + 1)).second) {
            error = "field " + std::string(name) + " is given twice";
            return false;
        }
    }
    // Each taken field is erased, so whatever remains at the end is unknown.
    auto take = [&](std::string_view name, std::string_view& value) {
        const auto it = fields.find(name);
        if (it == fields.end()) {
            error = "field " + std::string(name) + " is missing";
            return false;
        }
        value = it->second;
        fields.erase(it);
        return true;
    };
    auto bad = [&](std::string_view name, std::string_view value) {
        error = "field " + std::string(name) + " has a bad value \"" + std::string(value) + "\"";
        return false;
    };

    std::string_view value;
    if (!take("organisation", value)) return false;
    if (value == "indexed") {
        out.organisation = DumpOrganisation::kIndexed;
    } else if (value == "sequential") {
        out.organisation = DumpOrganisation::kSequential;
    } else {
        return bad("organisation", value);
    }
    const bool indexed = out.organisation == DumpOrganisation::kIndexed;
    // For a sequential dump a version field is not taken, so it is left over and refused at the
    // end.
    if (indexed) {
        if (!take("version", value)) return false;
        if (value == "older") {
            out.olderVersion = true;
        } else if (value != "current") {
            return bad("version", value);
        }
    }
    if (!take("min", value)) return false;
    if (!parseNumber(value, out.minRecordLength)) return bad("min", value);
    if (!take("max", value)) return false;
    if (!parseNumber(value, out.maxRecordLength)) return bad("max", value);
    if (!take("third", value)) return false;
    if (!parseNumber(value, out.thirdLength)) return bad("third", value);
    if (!take("options", value)) return false;
    if (!parseNumber(value, out.options)) return bad("options", value);
    if (!take("keys", value)) return false;
    // The keys field is a key list for an indexed file and a bare number for a sequential one.
    if (indexed ? !parseKeyList(value, out.keys) : !parseNumber(value, out.sequentialKeyCount))
        return bad("keys", value);
    // records may be absent. When present, take always succeeds, so its result need not be
    // checked.
    if (fields.count("records")) {
        std::uint64_t records = 0;
        take("records", value);
        if (!parseNumber(value, records)) return bad("records", value);
        out.records = records;
    }
    if (!take("format", value)) return false;
    if (value == "escaped") {
        out.format = DumpFormat::kEscaped;
    } else if (value == "hex") {
        out.format = DumpFormat::kHex;
    } else if (value == "printable") {
        out.format = DumpFormat::kPrintable;
    } else {
        return bad("format", value);
    }
    // The first leftover in name order is reported. A version field on a sequential dump gets a
    // hint added, since it is valid only for indexed files.
    if (!fields.empty()) {
        error = "field " + std::string(fields.begin()->first) + " is not known" +
                (!indexed && fields.begin()->first == "version" ? " for sequential files" : "");
        return false;
    }
    return true;
}

// For example, 42 records give "povfs-end records=42" and a newline.
std::string formatEndLine(std::uint64_t records) {
    return std::string(kDumpEndWord) + " records=" + std::to_string(records) + "\n";
}

// This is a loose test: any line beginning with the end word and a space counts, even a malformed
// one. That lets parseEndLine refuse it rather than have it taken as a record. A bare "povfs-end"
// does not match.
bool looksLikeEndLine(std::string_view line) {
    return line.size() > kDumpEndWord.size() &&
           line.substr(0, kDumpEndWord.size()) == kDumpEndWord && line[kDumpEndWord.size()] == ' ';
}

// The line must be exactly the end word, " records=" and a decimal count, with nothing before or
// after.
std::optional<std::uint64_t> parseEndLine(std::string_view line) {
    constexpr std::string_view kField = " records=";
    if (line.substr(0, kDumpEndWord.size()) != kDumpEndWord) return std::nullopt;
    line.remove_prefix(kDumpEndWord.size());
    if (line.substr(0, kField.size()) != kField) return std::nullopt;
    std::uint64_t records = 0;
    if (!parseNumber(line.substr(kField.size()), records)) return std::nullopt;
    return records;
}

// In the escaped format, a record beginning with the end word gets its first byte escaped. For
// example, "povfs-end 3" is written as "\x70ovfs-end 3", so no record line can be taken for the
// end line.
char* encodeRecordLine(const std::uint8_t* record, std::size_t length, DumpFormat format,
                       char* out) {
    switch (format) {
        case DumpFormat::kEscaped: {
            std::size_t i = 0;
            // A record that reads like the end line keeps its first byte escaped.
            if (length >= kDumpEndWord.size() &&
                std::memcmp(record, kDumpEndWord.data(), kDumpEndWord.size()) == 0) {
                out[0] = '\\';
                out[1] = 'x';
                out[2] = kHexDigits[record[0] >> 4];
                out[3] = kHexDigits[record[0] & 15];
                out += 4;
                i = 1;
            }
            for (; i < length; ++i) {
                const EscapedByte& e = kEscapeTable[record[i]];
                // Four bytes are copied even when the byte needs fewer; out advances only by
                // e.length, and the next byte or the newline overwrites the rest. Within the
                // maxEncodedLength room, the last byte's four bytes end at 4*length, one short of
                // the newline's slot.
                std::memcpy(out, e.text, 4);  // the room for four is always there
                out += e.length;
            }
            break;
        }
        case DumpFormat::kHex:
            for (std::size_t i = 0; i < length; ++i) {
                *out++ = kHexDigits[record[i] >> 4];
                *out++ = kHexDigits[record[i] & 15];
            }
            break;
        // Bytes outside 0x20..0x7E all become '.', so this view cannot be decoded back.
        case DumpFormat::kPrintable:
            for (std::size_t i = 0; i < length; ++i)
                *out++ = record[i] >= 0x20 && record[i] <= 0x7E ? char(record[i]) : '.';
            break;
    }
    *out++ = '\n';
    return out;
}

// The printable format always fails at column 1, since it is not loadable.
bool decodeRecordLine(std::string_view line, DumpFormat format, std::vector<std::uint8_t>& out,
                      std::size_t& badColumn) {
    switch (format) {
        case DumpFormat::kEscaped:
            return decodeEscaped(line, out, badColumn);
        case DumpFormat::kHex:
            return decodeHex(line, out, badColumn);
        case DumpFormat::kPrintable:
            break;
    }
    badColumn = 1;
    return false;
}

// The layout is one FileAttributes followed by one KeyDescription per key. A sequential file gets
// no key descriptions, but its stored count goes into numberOfKeys. For a header from
// parseHeaderLine, positions and lengths already lie within 16 bits, so the narrowing casts keep
// their values.
std::vector<std::uint8_t> createAttributes(const DumpHeader& header) {
    const bool indexed = header.organisation == DumpOrganisation::kIndexed;
    const std::size_t keys = indexed ? header.keys.size() : 0;
    // The vector is zero-filled, and each struct is also value-initialised before its fields are
    // set.
    std::vector<std::uint8_t> bytes(sizeof(FileAttributes) + keys * sizeof(KeyDescription));
    FileAttributes a{};
    a.minRecordLength = header.minRecordLength;
    a.maxRecordLength = header.maxRecordLength;
    a.thirdLength = header.thirdLength;
    a.numberOfKeys = indexed ? std::int16_t(keys) : header.sequentialKeyCount;
    a.options = header.options;
    // memcpy is used because the byte buffer is not guaranteed to be aligned for the structs.
    std::memcpy(bytes.data(), &a, sizeof a);
    for (std::size_t i = 0; i < keys; ++i) {
        KeyDescription d{};
        d.position = std::uint16_t(header.keys[i].position);
        d.length = std::uint16_t(header.keys[i].length);
        d.flags = header.keys[i].duplicates ? POVFS_KEY_DUPLICATES : 0;
        d.type = header.keys[i].numeric ? POVFS_KEY_TYPE_UINT32 : POVFS_KEY_TYPE_BYTES;
        std::memcpy(bytes.data() + sizeof a + i * sizeof d, &d, sizeof d);
    }
    return bytes;
}

}  // namespace qel::povfs
