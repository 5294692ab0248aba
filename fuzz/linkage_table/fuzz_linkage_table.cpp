// Feeds arbitrary bytes to the linkage table reader and checks what comes out: every
// retained entry has a program name and every text field ends inside its width.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "linkage_table_parser.h"

namespace {

template <std::size_t Width>
void checkTerminated(const char (&field)[Width]) {
    if (std::memchr(field, '\0', Width) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::size_t entries = 0;
    qel::api::parseLinkTable(std::span<const unsigned char>(data, size),
                             [&](LinkTableEntry* entry) {
                                 if (entry->applname[0] == '\0') std::abort();
                                 checkTerminated(entry->applname);
                                 checkTerminated(entry->library);
                                 checkTerminated(entry->externalname);
                                 checkTerminated(entry->contable);
                                 checkTerminated(entry->location);
                                 checkTerminated(entry->serverid);
                                 checkTerminated(entry->providerURL);
                                 ++entries;
                                 qel::api::releaseLinkTableEntries(entry);
                             });
    // Each entry needs at least ":calllink" and a one-character pair.
    if (entries > size / 10 + 1) std::abort();
    return 0;
}
