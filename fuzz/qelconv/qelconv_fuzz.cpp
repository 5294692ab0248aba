// Feeds random parameter descriptions and data to qelconv, in both directions, into a
// separate area and in place, with the conversion trace off and on, with every kind of
// table: the TUQCNCHS module, table files for Intel and Unix servers, BINARY, PICTURE,
// NONE, the default table, a short table file and one with a wrong signature. The
// parameter data is allocated to exactly the size the description declares, so any
// access outside it is reported.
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

extern "C" void* InitDriver(void* table);

namespace {

using Bytes = std::vector<unsigned char>;

void writeTableFile(const char* name, char serverType, bool carriesTables, size_t size,
                    const char* signature) {
    ConvTableFile file;
    std::memset(&file, ' ', sizeof file);
    std::memcpy(file.signature, signature, 8);
    std::memcpy(file.serverSingleCodePage, "0850", 4);
    std::memcpy(file.clientSingleCodePage, "0850", 4);
    file.clientCodeSet = '1';
    file.serverCodeSet = serverType;
    file.bidirectional = '0';
    file.hasSingleTables = carriesTables ? '1' : '0';
    for (int i = 0; i < 256; ++i) {
        file.clientToServer[i] = static_cast<unsigned char>(i ^ 0x5A);
        file.serverToClient[i] = static_cast<unsigned char>(i ^ 0x5A);
    }
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(&file), size);
}

const char* const kTables[] = {"TUQCNCHS", "FZINTEL",  "fzunix",  "BINARY", "PICTURE", "NONE",
                               "FZSHORT",  "FZBADSIG", "FZNOTAB", "*",      ""};


const unsigned char kCodes[] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    9,
                                10,   17,   22,   23,   24,   25,   33,   38,   39,   40,
                                41,   49,   54,   55,   56,   57,   0xF2, 0xF3, 0xF4, 0xF5,
                                0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A description of random entries. Size operands never exceed the real data size: a
// description that declares more data than the caller passes is the caller's fault.
Bytes makeDescription(FuzzedDataProvider& in, uint32_t dataSize) {
    Bytes d;
    if (!in.ConsumeBool() || in.ConsumeBool()) {
        d.push_back(0xF3);
        put32(d, dataSize);
    }
    size_t entries = in.ConsumeIntegralInRange<size_t>(0, 40);
    for (size_t i = 0; i < entries && in.remaining_bytes() > 0; ++i) {
        unsigned char code =
            in.ConsumeBool() ? in.PickValueInArray(kCodes) : in.ConsumeIntegral<unsigned char>();
        d.push_back(code);
        if (code == 0xF3) {
            put32(d, in.ConsumeIntegralInRange<uint32_t>(0, dataSize));
            continue;
        }
        for (size_t n = operandBytes(code); n > 0; --n) {
            // Small lengths and counts are the interesting ones; sometimes any value.
            unsigned char b = in.ConsumeBool() ? in.ConsumeIntegralInRange<unsigned char>(0, 24)
                                               : in.ConsumeIntegral<unsigned char>();
            d.push_back(b);
        }
    }
    d.push_back(0xFF);
    d.resize(d.size() + 24, 0xFF);  // operands of a cut entry still read end codes
    return d;
}

SessionBlock* gSession = nullptr;       // conversion trace off
SessionBlock* gTraceSession = nullptr;  // conversion trace of every call to QELDUMP.OUT

// A session whose conversion state is created now, under the current environment.
SessionBlock* openSession() {
    SessionBlock* session = nullptr;
    Cmcomp err{};
    int32_t forceNew = 1;
    if (CMINIT(&session, &err, 0, &forceNew) != 0) abort();
    InitDriver(&session->conv);
    ConvRequest request{};
    request.direction = 1;
    std::strcpy(request.tableName, "NONE");
    unsigned char description[] = {0xF3, 0, 0, 0, 0, 0xFF};
    session->conv.convert(session, &request, description, description, description, &err);
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qelconv_fuzz_XXXXXX");
    char* dir = mkdtemp(pattern.data());
    if (dir == nullptr || chdir(dir) != 0) abort();
    writeTableFile("FZINTEL.CTB", '1', true, sizeof(ConvTableFile), "TUQASCTB");
    writeTableFile("FZUNIX.CTB", '2', true, sizeof(ConvTableFile), "tuqasctb");
    writeTableFile("FZNOTAB.CTB", '0', false, sizeof(ConvTableFile), "TUQASCTB");
    writeTableFile("FZSHORT.CTB", '0', true, 300, "TUQASCTB");
    writeTableFile("FZBADSIG.CTB", '0', true, sizeof(ConvTableFile), "NOTATABL");
    setenv("XRARCVT", "TUQCNCHS", 1);
    // Table files are searched along PATH, with a second pass that reads every
    // directory for a name in another case: keep the search to the table folder.
    setenv("PATH", dir, 1);
    static std::string tableDir = dir;
    atexit([] { std::filesystem::remove_all(tableDir); });
    unsetenv("QELTROPT");
    unsetenv("QEL_DUMP_DATA");
    gSession = openSession();
    setenv("QEL_DUMP_DATA", "ALL", 1);
    gTraceSession = openSession();
    unsetenv("QEL_DUMP_DATA");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    ConvRequest request{};
    std::memcpy(request.tag, "CVOD", 4);
    request.word = 1;
    int choice = in.ConsumeIntegralInRange<int>(0, 9);
    request.direction = choice < 8 ? 1 + choice % 2 : choice - 8 == 0 ? 0 : 3;
    std::strcpy(request.tableName, in.PickValueInArray(kTables));
    bool inPlace = in.ConsumeBool();
    bool traced = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    SessionBlock* session = traced ? gTraceSession : gSession;
    uint32_t dataSize = in.ConsumeIntegralInRange<uint32_t>(0, 600);
    Bytes description = makeDescription(in, dataSize);

    // Exactly dataSize bytes each, on the heap, so the sanitizer sees every overrun.
    auto client = std::make_unique<unsigned char[]>(dataSize);
    auto server = std::make_unique<unsigned char[]>(dataSize);
    Bytes fill = in.ConsumeBytes<unsigned char>(2 * dataSize);
    fill.resize(2 * dataSize, 0x40);
    if (dataSize > 0) {
        std::memcpy(client.get(), fill.data(), dataSize);
        std::memcpy(server.get(), fill.data() + dataSize, dataSize);
    }

    Cmcomp err{};
    session->conv.convert(session, &request, client.get(), inPlace ? client.get() : server.get(),
                          description.data(), &err);
    std::error_code ignored;
    if (traced && std::filesystem::file_size("QELDUMP.OUT", ignored) > (4u << 20))
        std::filesystem::remove("QELDUMP.OUT", ignored);
    if (err.returnCode != 0 && err.returnCode != 8) abort();
    if (err.insertCount < 0 || err.insertCount > QEL_INSERT_COUNT) abort();
    for (int i = 0; i < err.insertCount; ++i)
        if (std::memchr(err.inserts[i], 0, QEL_INSERT_SIZE) == nullptr) abort();
    return 0;
}
