// Turns the text of a linkage table file into LinkTableEntry records: the keyword and
// value pairs of each ":calllink" entry are applied to a fresh entry as they are read.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "linkage_cache.h"

namespace qel::api {

enum class PairEffect { Applied, UnknownKeyword, UnknownValue };

// Applies one pair to `entry`. Keywords and enumerated values are compared without
// regard to case; unknown keywords and unknown enumerated values change nothing; text
// values longer than their field are cut to the field width less one.
PairEffect applyLinkagePair(LinkTableEntry& entry, std::string_view keyword,
                            std::string_view value);

// The values an enumerated keyword knows, as "A, B, C" (empty for other keywords).
std::string knownLinkageValues(std::string_view keyword);

enum class ParseOutcome { Complete, SyntaxError, NoStorage };

// Called for every retained entry (non-empty applname) in file order; takes ownership.
using LinkTableSink = std::function<void(LinkTableEntry*)>;

// A value that a known keyword of a retained entry gave but that names nothing (such as
// remotecomtype=FOOBAR): the entry keeps that field's default, so the reader may say so.
struct UnknownValue {
    std::string keyword;
    std::string value;
};
using UnknownValueSink = std::function<void(const LinkTableEntry&, const UnknownValue&)>;

// Reads the whole text. Entries retained before a syntax error have reached the sink;
// the unknown values of an entry reach `unknown` (when given) just before the entry does.
ParseOutcome parseLinkTable(std::span<const unsigned char> text, const LinkTableSink& sink,
                            const UnknownValueSink& unknown = {});

}  // namespace qel::api
