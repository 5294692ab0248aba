// The text form of a dumped data file: a header line with every attribute create keeps,
// one line a record, and an end line with the record count (so a cut dump is seen).
// docs/povfs_dump.md describes it to the byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump_command.h"
#include "povroqfs.h"

namespace qel::povfs {

inline constexpr std::string_view kDumpMagic = "povfs-dump";
inline constexpr std::string_view kDumpEndWord = "povfs-end";
inline constexpr int kDumpVersion = 1;

enum class DumpOrganisation { kSequential, kIndexed };

struct DumpKey {
    std::uint32_t position = 0;  // 1-based
    std::uint32_t length = 0;
    bool duplicates = false;
    bool numeric = false;  // unsigned 32-bit key, else bytes
};

struct DumpHeader {
    DumpOrganisation organisation = DumpOrganisation::kIndexed;
    bool olderVersion = false;  // indexed only
    std::uint32_t minRecordLength = 0;
    std::uint32_t maxRecordLength = 0;
    std::uint32_t thirdLength = 0;
    std::int16_t options = 0;
    std::int16_t sequentialKeyCount = 0;   // sequential files keep the number, unused
    std::vector<DumpKey> keys;             // indexed, key 0 first
    std::optional<std::uint64_t> records;  // the count the file's header gave, if any
    DumpFormat format = DumpFormat::kEscaped;
};

// The header line, ending in a newline.
std::string formatHeaderLine(const DumpHeader& header);
// Parses the first line (without its newline). On failure returns false and says why.
bool parseHeaderLine(std::string_view line, DumpHeader& out, std::string& error);

// The end line, ending in a newline.
std::string formatEndLine(std::uint64_t records);
// Whether `line` is an end line at all (it begins with the end word and a space).
bool looksLikeEndLine(std::string_view line);
// The count of a well-formed end line; nothing when the line is malformed.
std::optional<std::uint64_t> parseEndLine(std::string_view line);

// The most bytes a record of `length` bytes takes as a line, newline included.
constexpr std::size_t maxEncodedLength(std::size_t length) {
    return 4 * length + 1;
}
// Writes the record as one line (newline included) at `out`, which has room for
// maxEncodedLength(length) bytes; returns the end of what was written.
char* encodeRecordLine(const std::uint8_t* record, std::size_t length, DumpFormat format,
                       char* out);
// Decodes a record line (without its newline) of a loadable format into `out`. Returns
// false, with the column (1-based) of the first byte that does not decode, on a bad line.
bool decodeRecordLine(std::string_view line, DumpFormat format, std::vector<std::uint8_t>& out,
                      std::size_t& badColumn);

// The attributes create takes, keys included, for `header`.
std::vector<std::uint8_t> createAttributes(const DumpHeader& header);

std::string_view formatName(DumpFormat format);

}  // namespace qel::povfs
