// Feeds random parameter descriptions and data to CMCONV with a null session, so the call
// API library converts by itself, in both directions and others, with every kind of
// table: the TUQCNCHS module, table files for EBCDIC, Intel and Unix remote sides,
// BINARY, NONE, the default table, a short file, a wrong signature, a file without its
// own tables, and bidirectional tables (layout only, with a companion table, and a remote
// code page without layout) through the layout module. The parameter data is allocated to
// exactly the size the description declares, so any access outside it is reported.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "description_operands.h"
#include "qel40api.h"
#include "tables/conv_table.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct TableFile {
    const char* name;
    const char* remoteCodePage;
    const char* localCodePage;
    char remoteType;
    bool ownTables;
    bool bidirectional;
    size_t size;
    const char* signature;
};

const TableFile kTableFiles[] = {
    {"FZEBC", "0037", "0850", '0', true, false, sizeof(ConvTableFile), "TUQASCTB"},
    {"FZINTEL", "0850", "0850", '1', true, false, sizeof(ConvTableFile), "tuqasctb"},
    {"FZUNIX", "0850", "0850", '2', true, false, sizeof(ConvTableFile), "TUQASCTB"},
    {"FZNOTAB", "0037", "0850", '0', false, false, sizeof(ConvTableFile), "TUQASCTB"},
    {"FZSHORT", "0037", "0850", '0', true, false, 300, "TUQASCTB"},
    {"FZBADSIG", "0037", "0850", '0', true, false, sizeof(ConvTableFile), "NOTATABL"},
    {"FZAR1256", "1256", "1256", '1', true, true, sizeof(ConvTableFile), "TUQASCTB"},
    {"FZHE424", "0424", "1255", '0', true, true, sizeof(ConvTableFile), "TUQASCTB"},
    {"TUQCNHEB", "0424", "1255", '0', true, false, sizeof(ConvTableFile), "TUQASCTB"},
    {"FZAR999", "0999", "1256", '0', true, true, sizeof(ConvTableFile), "TUQASCTB"},
};

void writeTableFile(const TableFile& t) {
    ConvTableFile file;
    std::memset(&file, ' ', sizeof file);
    std::memcpy(file.signature, t.signature, 8);
    std::memcpy(file.serverSingleCodePage, t.remoteCodePage, 4);
    std::memcpy(file.clientSingleCodePage, t.localCodePage, 4);
    file.clientCodeSet = '1';
    file.serverCodeSet = t.remoteType;
    file.bidirectional = t.bidirectional ? '1' : '0';
    file.hasSingleTables = t.ownTables ? '1' : '0';
    std::memcpy(file.serverLayout, "01000000", 8);  // visual, shaped
    std::memcpy(file.clientLayout, "00000010", 8);  // implicit, nominal
    for (int i = 0; i < 256; ++i) {
        file.clientToServer[i] = static_cast<unsigned char>(i ^ 0x5A);
        file.serverToClient[i] = static_cast<unsigned char>(i ^ 0x5A);
    }
    std::ofstream(std::string(t.name) + ".CTB", std::ios::binary)
        .write(reinterpret_cast<const char*>(&file), static_cast<std::streamsize>(t.size));
}

const char* const kTables[] = {"TUQCNCHS", "FZEBC",    "fzintel", "FZUNIX",   "FZNOTAB",
                               "FZSHORT",  "FZBADSIG", "BINARY",  "NONE",     "*",
                               "FZAR1256", "FZHE424",  "FZAR999", "MISSING1", ""};


const unsigned char kCodes[] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,
                                17,   33,   0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
                                0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
const unsigned char kFieldTypes[] = {1, 6, 7, 8, 9, 2, 0};

void put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// A description of random entries after the size code. Field references mostly point
// into the data with small lengths, so that bounds and counts take effect.
Bytes makeDescription(FuzzedDataProvider& in, uint32_t dataSize) {
    Bytes d{0xF3};
    put16(d, dataSize);
    put16(d, 0);
    const size_t entries = in.ConsumeIntegralInRange<size_t>(0, 40);
    for (size_t i = 0; i < entries && in.remaining_bytes() > 0; ++i) {
        const unsigned char code =
            in.ConsumeBool() ? in.PickValueInArray(kCodes) : in.ConsumeIntegral<unsigned char>();
        d.push_back(code);
        if ((code == 0xF5 || code == 0xF9 || code == 0xFB) && in.ConsumeBool()) {
            put16(d, in.ConsumeIntegralInRange<uint32_t>(0, dataSize + 2));
            d.push_back(in.PickValueInArray(kFieldTypes));
            put16(d, in.ConsumeIntegralInRange<uint32_t>(0, 10));
            continue;
        }
        for (size_t n = operandBytes(code); n > 0; --n) {
            const unsigned char b = in.ConsumeBool()
                                        ? in.ConsumeIntegralInRange<unsigned char>(0, 24)
                                        : in.ConsumeIntegral<unsigned char>();
            d.push_back(b);
        }
    }
    d.push_back(0xFF);
    d.resize(d.size() + 24, 0xFF);  // operands of a cut entry still read end codes
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "cmconv_fuzz_XXXXXX");
    char* dir = mkdtemp(pattern.data());
    if (dir == nullptr || chdir(dir) != 0) abort();
    for (const TableFile& t : kTableFiles) writeTableFile(t);
    setenv("XRARCVT", "FZEBC", 1);
    // Keep the table search to the table folder.
    setenv("PATH", dir, 1);
    static std::string tableDir = dir;
    atexit([] { std::filesystem::remove_all(tableDir); });
    unsetenv("QELTROPT");
    unsetenv("QEL_DUMP_CONV");
    unsetenv("QEL_DUMP_DATA");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    ConvRequest request{};
    std::memcpy(request.tag, "CVOD", 4);
    request.word = 1;
    const int choice = in.ConsumeIntegralInRange<int>(0, 9);
    request.direction = choice < 8 ? 1 + choice % 2 : choice == 8 ? 0 : 3;
    std::strcpy(request.tableName, in.PickValueInArray(kTables));
    const uint32_t dataSize = in.ConsumeIntegralInRange<uint32_t>(0, 700);
    Bytes description = makeDescription(in, dataSize);

    // Exactly dataSize bytes on the heap, so the sanitizer sees every overrun.
    auto parameter = std::make_unique<unsigned char[]>(dataSize);
    Bytes fill = in.ConsumeBytes<unsigned char>(dataSize);
    fill.resize(dataSize, 0x40);
    if (dataSize > 0) std::memcpy(parameter.get(), fill.data(), dataSize);

    Cmcomp err{};
    CMCONV(nullptr, &request, parameter.get(), description.data(), &err);
    if (err.returnCode != 0 && err.returnCode != 8) abort();
    if (err.insertCount < 0 || err.insertCount > QEL_INSERT_COUNT) abort();
    for (int i = 0; i < err.insertCount; ++i)
        if (std::memchr(err.inserts[i], 0, QEL_INSERT_SIZE) == nullptr) abort();
    return 0;
}
