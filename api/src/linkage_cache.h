// The per-session cache of linkage tables: the entries read from a linkage table file
// and the list of generation tables. The session block owns both lists; CMCLOSE (and
// the per-call emptying) releases them with releaseLinkageTables.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel40api.h"

// One ":calllink" entry of a linkage table file. Text fields hold at most their width
// less one characters and are NUL-terminated.
struct LinkTableEntry {
    char applname[9] = {};
    char library[20] = {};
    int32_t linktype = 3;
    char externalname[40] = {};
    int32_t parmform = 1;
    int32_t remotecomtype = 0;
    int32_t remoteapptype = 0;
    char contable[9] = {};
    char location[20] = {};
    char serverid[20] = {};
    int32_t luwcontrol = 0;
    char providerURL[80] = {};
    LinkTableEntry* next = nullptr;
};

// One generation linkage table that was read: its name as the program gave it (like the
// record's LinkageTableName, NUL-terminated only when shorter than 80) and its entries in
// file order.
struct GenTableNode {
    char name[80] = {};
    LinkTableEntry* entries = nullptr;
    GenTableNode* next = nullptr;
};

namespace qel::api {

// A new entry with the defaults of a fresh ":calllink" entry; null when storage runs out.
LinkTableEntry* newLinkTableEntry() noexcept;
// A new node named `name` (cut to 80 characters) with no entries; null when storage runs out.
GenTableNode* newGenTableNode(std::string_view name) noexcept;

// Releases a list of entries (following `next`).
void releaseLinkTableEntries(LinkTableEntry* first) noexcept;
// Releases a list of generation table nodes with all their entries.
void releaseGenTableNodes(GenTableNode* first) noexcept;

// Empties both caches of the session: every generation table node with its entries,
// then every entry of the default table. Both pointers are null afterwards.
void releaseLinkageTables(SessionBlock& session) noexcept;

}  // namespace qel::api
