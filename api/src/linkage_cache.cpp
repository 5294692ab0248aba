/*
 * Allocates and frees the linked lists of the session's linkage cache. Allocation uses nothrow
 * new, so running out of storage shows as null. Each release takes ownership of one node and reads
 * its next pointer before that node is deleted.
 */
#include "linkage_cache.h"

#include <algorithm>
#include <memory>
#include <new>

namespace qel::api {

LinkTableEntry* newLinkTableEntry() noexcept {
    return std::unique_ptr<LinkTableEntry>(new (std::nothrow) LinkTableEntry{}).release();
}

GenTableNode* newGenTableNode(std::string_view name) noexcept {
    std::unique_ptr<GenTableNode> node(new (std::nothrow) GenTableNode{});
    if (!node) return nullptr;
    // A name of 80 or more characters fills the field and leaves no NUL.
    const std::size_t length = std::min(name.size(), sizeof node->name);
    std::copy_n(name.data(), length, node->name);
    return node.release();
}

void releaseLinkTableEntries(LinkTableEntry* first) noexcept {
    while (first != nullptr) {
        std::unique_ptr<LinkTableEntry> entry(first);
        first = entry->next;
    }
}

void releaseGenTableNodes(GenTableNode* first) noexcept {
    while (first != nullptr) {
        std::unique_ptr<GenTableNode> node(first);
        first = node->next;
        releaseLinkTableEntries(node->entries);
    }
}

void releaseLinkageTables(SessionBlock& session) noexcept {
    releaseGenTableNodes(session.genTables);
    session.genTables = nullptr;
    releaseLinkTableEntries(session.defaultTable);
    session.defaultTable = nullptr;
}

}  // namespace qel::api
