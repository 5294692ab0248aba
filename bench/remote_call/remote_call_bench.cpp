// The cost CMCALL adds to a call: the sample program ORDCALC called through the DIRECT
// driver (linkage table cached, default trace level), and the same entry called directly.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "qel40api.h"

namespace {

using ProgramFn = int32_t (*)(int32_t, void**, const unsigned char**, Cmcomp*);

constexpr int kItemLength = 24;
constexpr int kTotalDigits = 9;

unsigned char itemDescription[] = {DESC_PARM_SIZE, kItemLength, 0,       0, 0, CHA,
                                   kItemLength,    0,           DESC_END};
unsigned char quantityDescription[] = {DESC_PARM_SIZE, 4, 0, 0, 0, BIN, 4, 0, DESC_END};
unsigned char totalDescription[] = {DESC_PARM_SIZE, kTotalDigits, 0, 0, 0, NUM, kTotalDigits, 0,
                                    DESC_END};

// The parameters of one ORDCALC call.
struct OrderLine {
    char item[kItemLength];
    int32_t quantity = 3;
    unsigned char total[kTotalDigits];
    void* data[3] = {item, &quantity, total};
    ParmDescriptionByte* descriptions[3] = {itemDescription, quantityDescription, totalDescription};
    OrderLine() {
        std::memset(item, ' ', sizeof item);
        std::memcpy(item, "widget", 6);
        std::memset(total, 0xF0, sizeof total);
    }
};

void BM_ProgramEntryDirectly(benchmark::State& state) {
    void* module = dlopen(QEL_BENCH_MODULE_DIR "/libordcalc.so", RTLD_NOW);
    auto entry = reinterpret_cast<ProgramFn>(module ? dlsym(module, "ORDCALC") : nullptr);
    if (entry == nullptr) {
        state.SkipWithError("libordcalc.so not found");
        return;
    }
    OrderLine line;
    Cmcomp err{};
    for (auto _ : state) {
        std::memcpy(line.item, "widget", 6);
        benchmark::DoNotOptimize(
            entry(3, line.data, const_cast<const unsigned char**>(line.descriptions), &err));
    }
}

void BM_CMCALLThroughDirectDriver(benchmark::State& state) {
    // The default table, read at the first call and cached in the session afterwards.
    const auto table =
        std::filesystem::temp_directory_path() / ("qel_bench_" + std::to_string(getpid()) + ".lnk");
    std::ofstream(table) << ":calllink applname=ORDCALC library=ordcalc externalname=ORDCALC "
                            "remotecomtype=DIRECT remoteapptype=NONKW.\n";
    setenv("QELLINKTBL", table.c_str(), 1);

    SessionBlock* session = nullptr;
    Cmcomp err{};
    int32_t forceNew = 1;
    CMINIT(&session, &err, 0, &forceNew);
    OrderLine line;
    LinkageEntry linkage{};
    linkage.version = 1;
    if (CMCALL(session, "ORDCALC", 3, line.data, line.descriptions, &linkage, &err) != 0) {
        state.SkipWithError("the first CMCALL failed");
    } else {
        for (auto _ : state) {
            std::memcpy(line.item, "widget", 6);
            benchmark::DoNotOptimize(
                CMCALL(session, "ORDCALC", 3, line.data, line.descriptions, &linkage, &err));
        }
    }
    CMCLOSE(session, &err);
    std::filesystem::remove(table);
}

// An entry line at the default level: the level test alone decides that nothing is written.
void BM_TraceLineBelowLevel(benchmark::State& state) {
    for (auto _ : state) trace(TRACE_ENTRY, "CMCALL with session handle: 0");
}

BENCHMARK(BM_ProgramEntryDirectly);
BENCHMARK(BM_TraceLineBelowLevel);
BENCHMARK(BM_CMCALLThroughDirectDriver);

}  // namespace

int main(int argc, char** argv) {
    // The default trace level: only error lines. Dumps and cache emptying off.
    unsetenv("QELTROPT");
    unsetenv("QEL_DUMP_DATA");
    unsetenv("QEL_DUMP_CONV");
    unsetenv("QELLKOPT");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
