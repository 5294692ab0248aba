// Writing conversion table files (<name>.CTB) for the tests of the local conversion.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tables/conv_table.h"

namespace qel::test {

// Describes one table file for writeTableFile. The defaults give a full-size file with remote code
// page 0037, local 0850, its own tables and the current signature, so a test changes only the
// fields it needs.
struct TableFileSpec {
    const char* remoteCodePage = "0037";
    const char* localCodePage = "0850";
    char remoteType = '0';        // '0' EBCDIC, '1' Intel, '2' Unix
    bool ownTables = true;        // byte 63
    bool bidirectional = false;   // byte 61
    const char* remoteLayout = "00000000";
    const char* localLayout = "00000000";
    const char* signature = QEL_CONV_TABLE_FILE_SIGNATURE;
    // A count below sizeof(ConvTableFile) writes a truncated file, because writeTableFile passes
    // this count straight to ofstream::write.
    std::size_t size = sizeof(ConvTableFile);  // bytes written
};

// A small ASCII <-> EBCDIC mapping: blank, digits, upper-case letters, and everything
// else to itself (local to remote) and back.
inline void fillEbcdicTables(ConvTableFile& file) {
    for (int i = 0; i < 256; ++i) file.clientToServer[i] = file.serverToClient[i] = 0;
    auto pair = [&file](unsigned char local, unsigned char remote) {
        file.clientToServer[local] = remote;
        file.serverToClient[remote] = local;
    };
    // Every byte first maps to itself in both directions, so bytes not named below pass through
    // unchanged.
    for (int i = 0; i < 256; ++i) pair(static_cast<unsigned char>(i), static_cast<unsigned char>(i));
    // Each pair is written both ways, which swaps the two bytes in both tables: afterwards
    // clientToServer maps ' ' to 0x40 and 0x40 to ' ', and serverToClient does the same.
    pair(' ', 0x40);
    pair(0x40, ' ');
    for (int d = 0; d < 10; ++d) {
        pair(static_cast<unsigned char>('0' + d), static_cast<unsigned char>(0xF0 + d));
        pair(static_cast<unsigned char>(0xF0 + d), static_cast<unsigned char>('0' + d));
    }
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const unsigned char codes[] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
                                   0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
                                   0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9};
    // Letter i pairs with codes[i], so the two arrays must stay in step at 26 entries.
    for (int i = 0; i < 26; ++i) {
        pair(static_cast<unsigned char>(letters[i]), codes[i]);
        pair(codes[i], static_cast<unsigned char>(letters[i]));
    }
}

// Writes <name>.CTB in the current directory.
inline void writeTableFile(const std::string& name, const TableFileSpec& spec = {}) {
    ConvTableFile file;
    // Blanks fill every field that is not set below.
    std::memset(&file, ' ', sizeof file);
    std::memcpy(file.signature, spec.signature, 8);
    std::memcpy(file.serverSingleCodePage, spec.remoteCodePage, 4);
    std::memcpy(file.clientSingleCodePage, spec.localCodePage, 4);
    file.clientCodeSet = '1';
    file.serverCodeSet = spec.remoteType;
    file.bidirectional = spec.bidirectional ? '1' : '0';
    file.hasSingleTables = spec.ownTables ? '1' : '0';
    std::memcpy(file.serverLayout, spec.remoteLayout, 8);
    std::memcpy(file.clientLayout, spec.localLayout, 8);
    fillEbcdicTables(file);
    std::ofstream out(name + QEL_CONV_TABLE_FILE_SUFFIX, std::ios::binary | std::ios::trunc);
    // Writes spec.size bytes of the struct's raw memory in binary mode and replaces any earlier
    // file of that name.
    out.write(reinterpret_cast<const char*>(&file), static_cast<std::streamsize>(spec.size));
}

}  // namespace qel::test
