#include "linkage_table_parser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "linkage_table_reader.h"

namespace qel::api {

namespace {

struct Named {
    std::string_view name;
    int32_t value;
};

constexpr std::array kLinkTypes{Named{"STATIC", 0}, Named{"DYNAMIC", 1}, Named{"ZOLTLINK", 2},
                                Named{"REMOTE", 3}, Named{"QELCALL", 3}, Named{"SESSIONEJB", 4}};
constexpr std::array kParmForms{Named{"OSLINK", 0}, Named{"COMMPTR", 0}, Named{"COMMDATA", 1},
                                Named{"ZOLTOSLINK", 3}};
constexpr std::array kAppTypes{Named{"KW", 0}, Named{"NONKW", 1}, Named{"KTR", 2}};
constexpr std::array kLuwControls{Named{"CLIENT", 0}, Named{"SERVER", 1}};
constexpr std::array kComTypes{
    Named{"KW", 1},         Named{"APPC", 4},     Named{"ZOLTCLIENT", 8}, Named{"ZOLT", 8},
    Named{"CAMIDR", 9},     Named{"NEX", 10},     Named{"APPCYRD", 11},   Named{"DCE", 13},
    Named{"DCESECURE", 14}, Named{"DRAVLEN", 15}, Named{"DCEYRD", 16},    Named{"DCEZOLT", 17},
    Named{"DCEOQ", 18},     Named{"TCPIP", 19},   Named{"LU2", 20},       Named{"NPIPE", 21},
    Named{"IPC", 22},       Named{"DIRECT", 23},  Named{"WUPT", 24}};

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

template <std::size_t N>
void setEnumerated(int32_t& field, const std::array<Named, N>& names, std::string_view value) {
    for (const Named& named : names) {
        if (equalsNoCase(named.name, value)) {
            field = named.value;
            return;
        }
    }
}

template <std::size_t Width>
void setText(char (&field)[Width], std::string_view value) {
    const std::size_t length = std::min(value.size(), Width - 1);
    std::memcpy(field, value.data(), length);
    std::memset(field + length, 0, Width - length);
}

}  // namespace

void applyLinkagePair(LinkTableEntry& entry, std::string_view keyword, std::string_view value) {
    if (equalsNoCase(keyword, "applname"))
        setText(entry.applname, value);
    else if (equalsNoCase(keyword, "library"))
        setText(entry.library, value);
    else if (equalsNoCase(keyword, "linktype"))
        setEnumerated(entry.linktype, kLinkTypes, value);
    else if (equalsNoCase(keyword, "externalname"))
        setText(entry.externalname, value);
    else if (equalsNoCase(keyword, "parmform"))
        setEnumerated(entry.parmform, kParmForms, value);
    else if (equalsNoCase(keyword, "remotecomtype"))
        setEnumerated(entry.remotecomtype, kComTypes, value);
    else if (equalsNoCase(keyword, "remoteapptype"))
        setEnumerated(entry.remoteapptype, kAppTypes, value);
    else if (equalsNoCase(keyword, "contable"))
        setText(entry.contable, value);
    else if (equalsNoCase(keyword, "location"))
        setText(entry.location, value);
    else if (equalsNoCase(keyword, "serverid"))
        setText(entry.serverid, value);
    else if (equalsNoCase(keyword, "luwcontrol"))
        setEnumerated(entry.luwcontrol, kLuwControls, value);
    else if (equalsNoCase(keyword, "providerURL"))
        setText(entry.providerURL, value);
}

ParseOutcome parseLinkTable(std::span<const unsigned char> text, const LinkTableSink& sink) {
    LinkTableReader reader(text);
    std::string keyword;
    std::string value;
    keyword.reserve(LinkTableReader::kMaxWordLength);
    value.reserve(LinkTableReader::kMaxWordLength);
    for (;;) {
        std::unique_ptr<LinkTableEntry> entry(newLinkTableEntry());
        if (!entry) return ParseOutcome::NoStorage;
        PairStatus status;
        bool complete = false;
        while ((status = reader.readKeywordValue(keyword, value, complete)) == PairStatus::Pair)
            applyLinkagePair(*entry, keyword, value);
        // A pair that ends the entry or the text counts only when both halves were given.
        if (complete) applyLinkagePair(*entry, keyword, value);
        if (entry->applname[0] != '\0') sink(entry.release());
        if (status == PairStatus::EndOfFile) return ParseOutcome::Complete;
        if (status == PairStatus::SyntaxError) return ParseOutcome::SyntaxError;
    }
}

}  // namespace qel::api
