// Conversion speed of the driver against the converters a user would otherwise use:
//  - a 32 KB parameter of CHA items to EBCDIC and back: qelconv, glibc iconv
//    (ASCII <-> IBM037) and a plain 256-byte table lookup loop (the limit);
//  - a 32 KB MIX item of GB2312 text with some ASCII to EBCDIC with shift codes and
//    back: qelconv with the TUQCNCHS table, ICU (ibm-1383 <-> ibm-935) and glibc iconv
//    (EUC-CN <-> IBM935).
// Every converter's result is checked once before timing.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qel40api.h"
#include "ratio_reporter.h"
#include "sample_text.h"

// The driver's one entry that is called directly; the rest is reached through the
// session block, as protocol drivers reach it.
extern "C" void* InitDriver(void* table);

namespace {

constexpr size_t kParameterSize = 32 * 1024;
constexpr size_t kChaItemSize = 1024;
constexpr const char* kTable = "TUQCNCHS";

using Bytes = std::vector<unsigned char>;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "conversion bench: %s\n", what.c_str());
    std::exit(1);
}

// GB2312 runs (level-1 characters) with ASCII between them, as long as their EBCDIC form,
// with a shift-out and shift-in around each run, fits the item. Blanks fill the rest of
// the item; in EBCDIC the last of them do not fit and are dropped.
Bytes mixedText(size_t size) {
    Lcg lcg;
    Bytes text;
    size_t hostLength = 0;
    for (;;) {
        size_t run = 4 + lcg.next(12), ascii = 1 + lcg.next(6);
        if (hostLength + 2 * run + 2 + ascii > size) break;
        for (size_t i = 0; i < run; ++i) {
            text.push_back(static_cast<unsigned char>(0xB0 + lcg.next(0xD7 - 0xB0)));
            text.push_back(static_cast<unsigned char>(0xA1 + lcg.next(0xFE - 0xA1 + 1)));
        }
        for (size_t i = 0; i < ascii; ++i)
            text.push_back(static_cast<unsigned char>('A' + lcg.next(26)));
        hostLength += 2 * run + 2 + ascii;
    }
    text.resize(size, ' ');
    return text;
}

void put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

Bytes descriptionHeader(uint32_t size) {
    Bytes d{0xF3};
    put16(d, size & 0xFFFF);
    put16(d, size >> 16);
    return d;
}

// An array of CHA fields: a fixed group of one item (a walk takes at most 30 top-level
// entries, so a long list of items would be cut).
Bytes chaDescription() {
    Bytes d = descriptionHeader(kParameterSize);
    d.push_back(0xFD);  // DESC_GROUP_FIXED
    put16(d, 1);
    put16(d, kParameterSize / kChaItemSize);
    d.push_back(2);  // CHA
    put16(d, kChaItemSize);
    d.push_back(0xFF);
    return d;
}

Bytes mixDescription() {
    Bytes d = descriptionHeader(kParameterSize);
    d.push_back(5);  // MIX
    put16(d, kParameterSize);
    d.push_back(0xFF);
    return d;
}

// One session with the conversion driver bound, as the call API library binds it.
class Driver {
  public:
    Driver() {
        Cmcomp err{};
        if (CMINIT(&session_, &err, 0, nullptr) != 0) fail("CMINIT failed");
        InitDriver(&session_->conv);
    }
    ~Driver() {
        Cmcomp err{};
        CMCLOSE(session_, &err);
    }

    void convert(int direction, Bytes& description, unsigned char* client, unsigned char* server) {
        ConvRequest request{};
        std::memcpy(request.tag, "CVOD", 4);
        request.word = 1;
        request.direction = direction;
        std::strcpy(request.tableName, kTable);
        Cmcomp err{};
        if (session_->conv.convert(session_, &request, client, server, description.data(), &err) !=
            0)
            fail("qelconv reason " + std::to_string(err.reasonCode));
    }

  private:
    SessionBlock* session_ = nullptr;
};

class Iconv {
  public:
    Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) fail(std::string("iconv ") + from + " " + to);
    }
    ~Iconv() { iconv_close(cd_); }
    // Converts all of in into out (resized to the output length).
    void operator()(const Bytes& in, Bytes& out) {
        out.resize(in.size() * 2 + 16);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(in.data()));
        size_t inLeft = in.size();
        char* outPtr = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size();
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
            iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
            fail("iconv conversion failed");
        out.resize(out.size() - outLeft);
    }

  private:
    iconv_t cd_;
};

class IcuPair {
  public:
    IcuPair(const char* client, const char* server) {
        UErrorCode status = U_ZERO_ERROR;
        client_ = ucnv_open(client, &status);
        server_ = ucnv_open(server, &status);
        if (U_FAILURE(status)) fail(std::string("ICU ") + u_errorName(status));
    }
    ~IcuPair() {
        ucnv_close(client_);
        ucnv_close(server_);
    }
    void toServer(const Bytes& in, Bytes& out) { convert(server_, client_, in, out); }
    void toClient(const Bytes& in, Bytes& out) { convert(client_, server_, in, out); }

  private:
    static void convert(UConverter* to, UConverter* from, const Bytes& in, Bytes& out) {
        out.resize(in.size() * 2 + 16);
        UErrorCode status = U_ZERO_ERROR;
        char* target = reinterpret_cast<char*>(out.data());
        const char* source = reinterpret_cast<const char*>(in.data());
        UChar pivot[1024];
        UChar* pivotSource = pivot;
        UChar* pivotTarget = pivot;
        ucnv_convertEx(to, from, &target, target + out.size(), &source, source + in.size(), pivot,
                       &pivotSource, &pivotTarget, pivot + 1024, true, true, &status);
        if (U_FAILURE(status)) fail(std::string("ICU conversion ") + u_errorName(status));
        out.resize(static_cast<size_t>(target - reinterpret_cast<char*>(out.data())));
    }
    UConverter* client_ = nullptr;
    UConverter* server_ = nullptr;
};

void setBytes(benchmark::State& state, size_t perIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
}

// ---- single-byte text ----------------------------------------------------------------

void BM_Cha_qelconv(benchmark::State& state) {
    Driver driver;
    Bytes description = chaDescription();
    Bytes client = asciiText(kParameterSize), server(kParameterSize), back(kParameterSize);
    driver.convert(1, description, client.data(), server.data());
    driver.convert(2, description, back.data(), server.data());
    if (back != client) fail("CHA round trip through qelconv changed the text");
    for (auto _ : state) {
        driver.convert(1, description, client.data(), server.data());
        driver.convert(2, description, back.data(), server.data());
        benchmark::DoNotOptimize(back.data());
    }
    setBytes(state, 2 * kParameterSize);
}

void BM_Cha_iconv_IBM037(benchmark::State& state) {
    Iconv toHost("ASCII", "IBM037"), toClient("IBM037", "ASCII");
    Bytes client = asciiText(kParameterSize), server, back;
    toHost(client, server);
    toClient(server, back);
    if (back != client) fail("CHA round trip through iconv changed the text");
    for (auto _ : state) {
        toHost(client, server);
        toClient(server, back);
        benchmark::DoNotOptimize(back.data());
    }
    setBytes(state, 2 * kParameterSize);
}

void BM_Cha_table_loop(benchmark::State& state) {
    unsigned char toHost[256], toClient[256];
    for (int i = 0; i < 256; ++i) toHost[i] = toClient[i] = static_cast<unsigned char>(255 - i);
    Bytes client = asciiText(kParameterSize), server(kParameterSize), back(kParameterSize);
    for (auto _ : state) {
        for (size_t i = 0; i < kParameterSize; ++i) server[i] = toHost[client[i]];
        benchmark::ClobberMemory();
        for (size_t i = 0; i < kParameterSize; ++i) back[i] = toClient[server[i]];
        benchmark::DoNotOptimize(back.data());
    }
    if (back != client) fail("table loop changed the text");
    setBytes(state, 2 * kParameterSize);
}

// ---- mixed text ----------------------------------------------------------------------

void BM_Mix_qelconv(benchmark::State& state) {
    Driver driver;
    Bytes description = mixDescription();
    Bytes client = mixedText(kParameterSize), server(kParameterSize), back(kParameterSize);
    driver.convert(1, description, client.data(), server.data());
    // The driver's host text is iconv's, cut to the item (the blanks at the end).
    Iconv toHost("EUC-CN", "IBM935");
    Bytes expected;
    toHost(client, expected);
    if (!std::equal(server.begin(), server.end(), expected.begin()))
        fail("MIX to host through qelconv differs from iconv");
    driver.convert(2, description, back.data(), server.data());
    if (back != client) fail("MIX round trip through qelconv changed the text");
    for (auto _ : state) {
        driver.convert(1, description, client.data(), server.data());
        driver.convert(2, description, back.data(), server.data());
        benchmark::DoNotOptimize(back.data());
    }
    setBytes(state, 2 * kParameterSize);
}

void BM_Mix_icu_ibm1383_ibm935(benchmark::State& state) {
    IcuPair icu("ibm-1383", "ibm-935");
    Bytes client = mixedText(kParameterSize), server, back;
    icu.toServer(client, server);
    icu.toClient(server, back);
    if (back != client) fail("MIX round trip through ICU changed the text");
    for (auto _ : state) {
        icu.toServer(client, server);
        icu.toClient(server, back);
        benchmark::DoNotOptimize(back.data());
    }
    setBytes(state, 2 * kParameterSize);
}

void BM_Mix_iconv_EUCCN_IBM935(benchmark::State& state) {
    Iconv toHost("EUC-CN", "IBM935"), toClient("IBM935", "EUC-CN");
    Bytes client = mixedText(kParameterSize), server, back;
    toHost(client, server);
    toClient(server, back);
    if (back != client) fail("MIX round trip through iconv changed the text");
    for (auto _ : state) {
        toHost(client, server);
        toClient(server, back);
        benchmark::DoNotOptimize(back.data());
    }
    setBytes(state, 2 * kParameterSize);
}

BENCHMARK(BM_Cha_qelconv);
BENCHMARK(BM_Cha_iconv_IBM037);
BENCHMARK(BM_Cha_table_loop);
BENCHMARK(BM_Mix_qelconv);
BENCHMARK(BM_Mix_icu_ibm1383_ibm935);
BENCHMARK(BM_Mix_iconv_EUCCN_IBM935);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_Cha_qelconv", "BM_Cha_iconv_IBM037"},
                            {"BM_Cha_qelconv", "BM_Cha_table_loop"},
                            {"BM_Mix_qelconv", "BM_Mix_icu_ibm1383_ibm935"},
                            {"BM_Mix_qelconv", "BM_Mix_iconv_EUCCN_IBM935"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
