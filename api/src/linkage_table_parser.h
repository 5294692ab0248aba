// Turns the text of a linkage table file into LinkTableEntry records: the keyword and
// value pairs of each ":calllink" entry are applied to a fresh entry as they are read.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "linkage_cache.h"

namespace qel::api {

// Applies one pair to `entry`. Keywords and enumerated values are compared without
// regard to case; unknown keywords and unknown enumerated values change nothing; text
// values longer than their field are cut to the field width less one.
void applyLinkagePair(LinkTableEntry& entry, std::string_view keyword, std::string_view value);

enum class ParseOutcome { Complete, SyntaxError, NoStorage };

// Called for every retained entry (non-empty applname) in file order; takes ownership.
using LinkTableSink = std::function<void(LinkTableEntry*)>;

// Reads the whole text. Entries retained before a syntax error have reached the sink.
ParseOutcome parseLinkTable(std::span<const unsigned char> text, const LinkTableSink& sink);

}  // namespace qel::api
