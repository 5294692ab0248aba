/*
 * Maps the keyword and value pairs of a linkage table onto LinkTableEntry fields and drives
 * LinkTableReader over a whole file. parseLinkTable allocates one fresh entry per ":calllink"
 * entry, applies each pair read through applyLinkagePair, and hands the entry to the sink if it
 * has an applname. Unknown enumerated values are collected per entry and reported just before that
 * entry is handed over.
 */
#include "linkage_table_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "linkage_table_reader.h"
#include "text_compare.h"

namespace qel::api {

namespace {

struct Named {
    std::string_view name;
    int32_t value;
};

// Several names share a value: REMOTE and QELCALL give 3, which is also the linktype default of a
// fresh entry.
constexpr std::array kLinkTypes{Named{"STATIC", 0}, Named{"DYNAMIC", 1}, Named{"ZOLTLINK", 2},
                                Named{"REMOTE", 3}, Named{"QELCALL", 3}, Named{"SESSIONEJB", 4}};
constexpr std::array kParmForms{Named{"OSLINK", 0}, Named{"COMMPTR", 0}, Named{"COMMDATA", 1},
                                Named{"ZOLTOSLINK", 3}};
constexpr std::array kAppTypes{Named{"KW", 0}, Named{"NONKW", 1}, Named{"KTR", 2}};
constexpr std::array kLuwControls{Named{"CLIENT", 0}, Named{"SERVER", 1}};
// remotecomtype defaults to 0, which no name here gives.
constexpr std::array kComTypes{
    Named{"KW", 1},         Named{"APPC", 4},     Named{"ZOLTCLIENT", 8}, Named{"ZOLT", 8},
    Named{"CAMIDR", 9},     Named{"NEX", 10},     Named{"APPCYRD", 11},   Named{"DCE", 13},
    Named{"DCESECURE", 14}, Named{"DRAVLEN", 15}, Named{"DCEYRD", 16},    Named{"DCEZOLT", 17},
    Named{"DCEOQ", 18},     Named{"TCPIP", 19},   Named{"LU2", 20},       Named{"NPIPE", 21},
    Named{"IPC", 22},       Named{"DIRECT", 23},  Named{"WUPT", 24}};

// On no match the field keeps its current value.
template <std::size_t N>
PairEffect setEnumerated(int32_t& field, const std::array<Named, N>& names,
                         std::string_view value) {
    for (const Named& named : names) {
        if (equalsIgnoringCase(named.name, value)) {
            field = named.value;
            return PairEffect::Applied;
        }
    }
    return PairEffect::UnknownValue;
}

// One byte is always kept for the NUL, so "library" values longer than 19 characters are cut to
// 19.
template <std::size_t Width>
PairEffect setText(char (&field)[Width], std::string_view value) {
    const std::size_t length = std::min(value.size(), Width - 1);
    std::memcpy(field, value.data(), length);
    std::memset(field + length, 0, Width - length);
    return PairEffect::Applied;
}

}  // namespace

// The first keyword that matches wins; a keyword carrying blanks before "=" matches none.
PairEffect applyLinkagePair(LinkTableEntry& entry, std::string_view keyword,
                            std::string_view value) {
    if (equalsIgnoringCase(keyword, "applname"))
        return setText(entry.applname, value);
    if (equalsIgnoringCase(keyword, "library"))
        return setText(entry.library, value);
    if (equalsIgnoringCase(keyword, "linktype"))
        return setEnumerated(entry.linktype, kLinkTypes, value);
    if (equalsIgnoringCase(keyword, "externalname"))
        return setText(entry.externalname, value);
    if (equalsIgnoringCase(keyword, "parmform"))
        return setEnumerated(entry.parmform, kParmForms, value);
    if (equalsIgnoringCase(keyword, "remotecomtype"))
        return setEnumerated(entry.remotecomtype, kComTypes, value);
    if (equalsIgnoringCase(keyword, "remoteapptype"))
        return setEnumerated(entry.remoteapptype, kAppTypes, value);
    if (equalsIgnoringCase(keyword, "contable"))
        return setText(entry.contable, value);
    if (equalsIgnoringCase(keyword, "location"))
        return setText(entry.location, value);
    if (equalsIgnoringCase(keyword, "serverid"))
        return setText(entry.serverid, value);
    if (equalsIgnoringCase(keyword, "luwcontrol"))
        return setEnumerated(entry.luwcontrol, kLuwControls, value);
    if (equalsIgnoringCase(keyword, "providerURL"))
        return setText(entry.providerURL, value);
    // The parser ignores unknown keywords and reports nothing for them.
    return PairEffect::UnknownKeyword;
}

namespace {

template <std::size_t N>
std::string joinNames(const std::array<Named, N>& names) {
    std::string text;
    for (const Named& named : names) {
        if (!text.empty()) text += ", ";
        text += named.name;
    }
    return text;
}

}  // namespace

// Aliases are listed too, such as "REMOTE, QELCALL" for linktype.
std::string knownLinkageValues(std::string_view keyword) {
    if (equalsIgnoringCase(keyword, "linktype")) return joinNames(kLinkTypes);
    if (equalsIgnoringCase(keyword, "parmform")) return joinNames(kParmForms);
    if (equalsIgnoringCase(keyword, "remotecomtype")) return joinNames(kComTypes);
    if (equalsIgnoringCase(keyword, "remoteapptype")) return joinNames(kAppTypes);
    if (equalsIgnoringCase(keyword, "luwcontrol")) return joinNames(kLuwControls);
    return {};
}

ParseOutcome parseLinkTable(std::span<const unsigned char> text, const LinkTableSink& sink,
                            const UnknownValueSink& unknown) {
    LinkTableReader reader(text);
    std::string keyword;
    std::string value;
    keyword.reserve(LinkTableReader::kMaxWordLength);
    value.reserve(LinkTableReader::kMaxWordLength);
    std::vector<UnknownValue> unknownValues;
    for (;;) {
        // Each pass reads one ":calllink" entry; the final pass, which meets only the end of the
        // text, also allocates one.
        std::unique_ptr<LinkTableEntry> entry(newLinkTableEntry());
        if (!entry) return ParseOutcome::NoStorage;
        unknownValues.clear();
        // Only UnknownValue effects are recorded, and only when a sink for them was given.
        const auto apply = [&] {
            if (applyLinkagePair(*entry, keyword, value) == PairEffect::UnknownValue && unknown)
                unknownValues.push_back({keyword, value});
        };
        PairStatus status;
        bool complete = false;
        while ((status = reader.readKeywordValue(keyword, value, complete)) == PairStatus::Pair)
            apply();
        // A pair that ends the entry or the text counts only when both halves were given.
        if (complete) apply();
        // An entry without an applname is freed at the end of the pass, together with its unknown
        // values.
        if (entry->applname[0] != '\0') {
            for (const UnknownValue& given : unknownValues) unknown(*entry, given);
            sink(entry.release());
        }
        // EntryEnded goes round again for the next entry.
        if (status == PairStatus::EndOfFile) return ParseOutcome::Complete;
        if (status == PairStatus::SyntaxError) return ParseOutcome::SyntaxError;
    }
}

}  // namespace qel::api
