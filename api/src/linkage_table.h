// Linkage tables of a session: reading a table file into the session cache, finding a
// program in it, and filling a LinkageEntry from the entry found.
#pragma once

#include <cstdint>
#include <string_view>

#include "linkage_cache.h"

namespace qel::api {

enum class LinkTableKind { Default, Generation };

// Reads `fileName` into the session cache as the default table or as a generation table
// named `genName`. On success returns 0 and the first entry of the list just read (null
// when the file held none) through `first`.
int32_t readLinkTable(SessionBlock& session, const char* fileName, LinkTableKind kind,
                      std::string_view genName, LinkTableEntry*& first, Cmcomp* err);

// The first entry of the list that matches `program` ("*" alone matches every program,
// a trailing "*" compares the characters before it, otherwise the whole name), letters
// compared without regard to case; null when none does.
const LinkTableEntry* findEntry(const LinkTableEntry* first, std::string_view program);

// Finds the entry of `program`: in the cache, then in the generation table file, then
// in the default table named by QELLINKTBL. Null with the error in `err` on failure.
const LinkTableEntry* lookupLinkage(SessionBlock& session, std::string_view genName,
                                    std::string_view program, Cmcomp* err);

}  // namespace qel::api
