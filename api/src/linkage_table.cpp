/*
 * Resolves a program name to its linkage entry and copies that entry into the caller's
 * LinkageEntry. lookupLinkage tries the session cache first, then a generation table file found by
 * CMGetFullPathName, then the file named by QELLINKTBL. Every file it reads goes through
 * readLinkTable, which parses the file with parseLinkTable and links the entries into the session
 * cache, so later lookups can be answered from memory. CMReadFromLinkTbl is the exported entry: it
 * calls lookupLinkage and maps the entry's fields, taking defaults from the program name.
 */
#include "linkage_table.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "call_errors.h"
#include "linkage_table_parser.h"
#include "platform/export.h"
#include "platform/whole_file.h"
#include "qel40api.h"
#include "trace_lines.h"

namespace qel::api {

namespace {

// A field of `Width` characters as text: up to its first NUL or its width.
template <std::size_t Width>
std::string_view fieldText(const char (&field)[Width]) {
    return {field, strnlen(field, Width)};
}

// Only ASCII letters are folded; other bytes compare as they are.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Unlike the parser's setText, a value as long as the field fills it with no terminating NUL;
// shorter values are NUL-padded to the width.
template <std::size_t Width>
void copyField(char (&field)[Width], std::string_view value) {
    const std::size_t length = std::min(value.size(), Width);
    std::memcpy(field, value.data(), length);
    std::memset(field + length, 0, Width - length);
}

}  // namespace

int32_t readLinkTable(SessionBlock& session, const char* fileName, LinkTableKind kind,
                      std::string_view genName, LinkTableEntry*& first, Cmcomp* err) {
    first = nullptr;
    std::vector<unsigned char> text;
    // A file that cannot be read as a regular file counts as one that cannot be opened.
    if (platform::readWholeFile(fileName, text) != 0)
        return failWith(*err, kReasonTableNotOpened, {fileName});

    // A null tail marks the default table, whose old list is released only when the first fresh
    // entry arrives; a file with no entries leaves the old default list in place.
    LinkTableEntry** tail = nullptr;
    if (kind == LinkTableKind::Generation) {
        GenTableNode* node = newGenTableNode(genName);
        if (node == nullptr) return failWith(*err, kReasonNoStorage, {});
        // The node goes at the end of the list, so the cache holds tables in read order and
        // lookupLinkage finds the earliest node of a name.
        GenTableNode** end = &session.genTables;
        while (*end != nullptr) end = &(*end)->next;
        *end = node;
        tail = &node->entries;
    }
    const ParseOutcome outcome = parseLinkTable(text, [&](LinkTableEntry* entry) {
        if (tail == nullptr) {
            // The default table is replaced once the fresh list has its first entry.
            releaseLinkTableEntries(session.defaultTable);
            session.defaultTable = nullptr;
            tail = &session.defaultTable;
        }
        *tail = entry;
        tail = &entry->next;
        if (first == nullptr) first = entry;
    }, [&](const LinkTableEntry& entry, const UnknownValue& given) {
        // Ignored as the table format wants, but said at the default level: a misspelt
        // value otherwise surfaces only as a later error that cannot name it.
        traceLine(TRACE_ERROR,
                  "Linkage table %s, entry %s: %s=%s is not a known value and is ignored "
                  "(known values: %s)\n",
                  fileName, entry.applname, given.keyword.c_str(),
                  given.value.c_str(), knownLinkageValues(given.keyword).c_str());
    });
    // Entries linked before a storage or syntax failure stay in the cache, and `first` still
    // points at them.
    if (outcome == ParseOutcome::NoStorage) return failWith(*err, kReasonNoStorage, {});
    if (outcome == ParseOutcome::SyntaxError) return failWith(*err, kReasonTableSyntax, {fileName});
    succeed(*err);
    return 0;
}

const LinkTableEntry* findEntry(const LinkTableEntry* first, std::string_view program) {
    for (const LinkTableEntry* entry = first; entry != nullptr; entry = entry->next) {
        const std::string_view name = fieldText(entry->applname);
        if (name.find('*') != std::string_view::npos) {
            if (name == "*") return entry;
            // For "PAY*", n is 3, so "payroll" matches and "PA" does not.
            const std::size_t n = name.size() - 1;
            if (program.size() >= n && equalNoCase(program.substr(0, n), name.substr(0, n)))
                return entry;
        } else if (equalNoCase(program, name)) {
            return entry;
        }
    }
    return nullptr;
}

const LinkTableEntry* lookupLinkage(SessionBlock& session, std::string_view genName,
                                    std::string_view program, Cmcomp* err) {
    // A NUL-terminated copy for the trace lines and for CMGetFullPathName.
    const std::string gen(genName);
    // 1. The cache: the first generation table node of that name, then the default table.
    const LinkTableEntry* found = nullptr;
    if (!gen.empty()) {
        for (const GenTableNode* node = session.genTables; node != nullptr; node = node->next) {
            // Table names compare exactly, with case; only program names ignore case.
            if (fieldText(node->name) == genName) {
                found = findEntry(node->entries, program);
                // Only the first node of that name is searched; when it has no match the default
                // table is tried next.
                break;
            }
        }
    }
    if (found == nullptr) found = findEntry(session.defaultTable, program);
    if (found != nullptr) {
        traceLine(TRACE_INFO, "Using linkage table '%s' from memory\n", gen.c_str());
        succeed(*err);
        return found;
    }

    // 2. The generation table file, found along the search path. `whyNotThere` says, for
    // the error line of a missing default table, what became of it.
    std::string whyNotThere = "the call names no generation linkage table";
    if (!gen.empty()) {
        char path[256] = {};
        if (CMGetFullPathName(gen.c_str(), path) == 0) {
            traceLine(TRACE_INFO,
                      "Generation linkage table '%s' not found.  Using QELLINKTBL linkage "
                      "table.\n",
                      gen.c_str());
            whyNotThere = "generation linkage table '" + gen +
                          "' is in none of the program's directory, the current directory and "
                          "the PATH directories";
        } else {
            LinkTableEntry* first = nullptr;
            // Reading appends another node to the cache and sets err when the read fails; the
            // lookup then goes on to the default table.
            const int32_t read =
                readLinkTable(session, path, LinkTableKind::Generation, genName, first, err);
            whyNotThere = read != 0 ? "generation linkage table " + std::string(path) +
                                          " cannot be read (reason " +
                                          std::to_string(err->reasonCode) + ")"
                                    : "generation linkage table " + std::string(path) +
                                          " has no entry for it";
            if (read == 0 && (found = findEntry(first, program)) != nullptr) {
                traceLine(TRACE_INFO, "Generation linkage table '%s' maps to linkage table %s.\n",
                          gen.c_str(), path);
                succeed(*err);
                return found;
            }
        }
    }

    // 3. The default table named by QELLINKTBL, read again.
    const char* defaultName = std::getenv("QELLINKTBL");
    if (defaultName == nullptr) {
        traceLine(TRACE_ERROR,
                  "Program %.*s needs the default linkage table: %s, and QELLINKTBL, which "
                  "names the default table file, is not set\n",
                  static_cast<int>(program.size()), program.data(), whyNotThere.c_str());
        failWith(*err, kReasonNoDefaultTable, {});
        return nullptr;
    }
    LinkTableEntry* first = nullptr;
    if (readLinkTable(session, defaultName, LinkTableKind::Default, {}, first, err) != 0)
        return nullptr;
    // When the file held no entries, first is null and this finds nothing.
    found = findEntry(first, program);
    if (found == nullptr) {
        // Both the program and the generation table name go into the inserts of the error.
        failWith(*err, kReasonNotInLinkageTables, {program, genName});
        return nullptr;
    }
    traceLine(TRACE_INFO, "Generation linkage table '%s' maps to linkage table %s.\n", gen.c_str(),
              defaultName);
    succeed(*err);
    return found;
}

}  // namespace qel::api

using namespace qel::api;

// The table to search comes from the LinkageTableName field of the caller's record.
extern "C" QEL_EXPORT int32_t CMReadFromLinkTbl(SessionBlock* session, const char* program,
                                                LinkageEntry* linkage, Cmcomp* err) {
    const std::string_view programName(program);
    const LinkTableEntry* entry =
        lookupLinkage(*session, fieldText(linkage->LinkageTableName), programName, err);
    // err already holds the failure that lookupLinkage recorded.
    if (entry == nullptr) return err->returnCode;

    // Four bytes, so the tag carries its NUL.
    std::memcpy(linkage->recordTag, "COD", 4);
    linkage->Protocol = entry->remotecomtype;
    linkage->AppType = entry->remoteapptype;
    linkage->LuwType = entry->luwcontrol;
    linkage->Parmform = entry->parmform;
    // With no serverid in the entry, the caller's ServerId stays as it was.
    if (entry->serverid[0] != '\0') copyField(linkage->ServerId, fieldText(entry->serverid));
    copyField(linkage->Library,
              entry->library[0] != '\0' ? fieldText(entry->library) : programName);
    copyField(linkage->ExtName,
              entry->externalname[0] != '\0' ? fieldText(entry->externalname) : programName);
    if (entry->providerURL[0] != '\0')
        copyField(linkage->providerURL, fieldText(entry->providerURL));

    const std::string_view contable = fieldText(entry->contable);
    // An entry naming XRACONVT leaves the caller's ConversionTable untouched.
    if (contable.empty())
        std::memset(linkage->ConversionTable, 0, sizeof linkage->ConversionTable);
    else if (!equalNoCase(contable, "XRACONVT"))
        copyField(linkage->ConversionTable, contable);

    const std::string_view location = fieldText(entry->location);
    if (location.empty()) {
        std::memset(linkage->Location, 0, sizeof linkage->Location);
    } else if (equalNoCase(location, "XRALOC")) {
        if (std::memcmp(linkage->Location, "        ", 8) == 0) linkage->Location[0] = '\0';
    } else {
        copyField(linkage->Location, location);
    }
    // succeed in lookupLinkage has set this to QEL_RC_OK.
    return err->returnCode;
}
