// Writes and reads back 100 MB of 200-byte records through _povpSeqFS, against the very
// same file bytes written and read with fwrite/fread in 4096-byte blocks; and opens the
// 100 MB file for extend, closed cleanly (argument 0) or with the writer-open mark of a
// writer that died (argument 1: the open scans the records for a torn tail).
//
//   bench_sequential [google benchmark flags]
// The files go to $TMPDIR (or the system temp folder).
#include <benchmark/benchmark.h>
#include <povroqfs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// 100 MiB in 200-byte records: 104857600 / 200 = 524288 records, the count the read benchmark must
// see.
constexpr std::size_t kTotalBytes = 100u << 20;
constexpr std::uint32_t kRecordLength = 200;
constexpr std::size_t kRecordCount = kTotalBytes / kRecordLength;
// Block size for the stdio side; the file image need not be a multiple of it.
constexpr std::size_t kBlock = 4096;

std::string benchPath(const char* name) {
    // temp_directory_path honours TMPDIR on POSIX systems; every benchmark file name goes through
    // here, and main removes two of them at exit.
    return (std::filesystem::temp_directory_path() / name).string();
}

std::vector<char> recordData() {
    std::vector<char> r(kRecordLength);
    // Letters A to Z repeated: 200 bytes are seven full alphabets (182 bytes) and then A to R.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>('A' + i % 26);
    return r;
}

// The complete image of the sequential file the library writes: header and framed
// records. Built once by the library itself, so both sides move identical bytes.
const std::vector<char>& fileImage() {
    // Built on the first call only, as a function-local static; the library's own file is read
    // back whole and deleted, so later callers get just the bytes.
    static const std::vector<char> image = [] {
        const std::string path = benchPath("seqfs-bench-image.dat");
        FileAttributes attributes{};
        attributes.maxRecordLength = kRecordLength;
        std::uint32_t length = 0;
        std::vector<char> name(path.begin(), path.end());
        name.push_back('\0');
        _povpSeqFS(POVFS_SEQ_CREATE, nullptr, &attributes, &length, name.data(), 0);
        void* handle = nullptr;
        _povpSeqFS(POVFS_SEQ_OPEN, &handle, nullptr, nullptr, name.data(), POVFS_OPEN_EXTEND);
        std::vector<char> record = recordData();
        for (std::size_t i = 0; i < kRecordCount; ++i) {
            // The length is set again before each write because the call takes it by pointer.
            length = kRecordLength;
            _povpSeqFS(POVFS_SEQ_WRITE, &handle, record.data(), &length, nullptr, 0);
        }
        _povpSeqFS(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
        std::vector<char> bytes(std::filesystem::file_size(path));
        std::FILE* f = std::fopen(path.c_str(), "rb");
        // A failed open or a short read aborts the run, since every byte count below depends on
        // this image.
        if (f == nullptr || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            std::abort();
        }
        std::fclose(f);
        std::filesystem::remove(path);
        return bytes;
    }();
    return image;
}

// The read benchmarks read the files the write benchmarks leave; when run alone they get
// the same bytes written here first.
void ensureFile(const std::string& path) {
    // An existing file is used as found, without comparing it to the image.
    if (std::filesystem::exists(path)) return;
    const std::vector<char>& image = fileImage();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(image.data(), 1, image.size(), f) != image.size()) std::abort();
    std::fclose(f);
}

void BM_SeqFsWrite(benchmark::State& state) {
    std::string path = benchPath("seqfs-bench.dat");
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    std::vector<char> record = recordData();
    FileAttributes attributes{};
    attributes.maxRecordLength = kRecordLength;
    // Each iteration creates the file anew and writes every record; a failed create ends the loop
    // with an error.
    for (auto _ : state) {
        std::uint32_t length = 0;
        if (_povpSeqFS(POVFS_SEQ_CREATE, nullptr, &attributes, &length, name.data(), 0) != 0) {
            state.SkipWithError("create failed");
            break;
        }
        void* handle = nullptr;
        _povpSeqFS(POVFS_SEQ_OPEN, &handle, nullptr, nullptr, name.data(), POVFS_OPEN_EXTEND);
        for (std::size_t i = 0; i < kRecordCount; ++i) {
            length = kRecordLength;
            _povpSeqFS(POVFS_SEQ_WRITE, &handle, record.data(), &length, nullptr, 0);
        }
        _povpSeqFS(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
    }
    // Throughput counts the whole file image, header and framing included, so it matches the stdio
    // figure; fileImage() may first be built here, outside the timed loop.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileImage().size()));
}

void BM_StdioWrite(benchmark::State& state) {
    const std::vector<char>& image = fileImage();
    const std::string path = benchPath("stdio-bench.dat");
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // The last block is cut by std::min: for an image of 4096*n+r bytes the final fwrite moves
        // r bytes.
        for (std::size_t at = 0; at < image.size(); at += kBlock) {
            std::fwrite(image.data() + at, 1, std::min(kBlock, image.size() - at), f);
        }
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

void BM_SeqFsRead(benchmark::State& state) {
    std::string path = benchPath("seqfs-bench.dat");
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    std::vector<char> buffer(kRecordLength);
    ensureFile(path);
    for (auto _ : state) {
        void* handle = nullptr;
        // Opened with no open flags, unlike the POVFS_OPEN_EXTEND of the writers.
        if (_povpSeqFS(POVFS_SEQ_OPEN, &handle, nullptr, nullptr, name.data(), 0) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        std::size_t records = 0;
        std::uint32_t length = kRecordLength;
        // Any non-zero result ends the loop, end of file or error alike; the record count check
        // below tells a short read apart.
        while (_povpSeqFS(POVFS_SEQ_READ_NEXT, &handle, buffer.data(), &length, nullptr, 0) == 0) {
            benchmark::DoNotOptimize(buffer.data());
            ++records;
            // Reset before the next read since the call takes the length by pointer.
            length = kRecordLength;
        }
        _povpSeqFS(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
        if (records != kRecordCount) state.SkipWithError("wrong record count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileImage().size()));
}

void BM_StdioRead(benchmark::State& state) {
    const std::string path = benchPath("stdio-bench.dat");
    std::vector<char> block(kBlock);
    // Declared outside the loop so the count of the last iteration can be checked after it.
    std::size_t total = 0;
    ensureFile(path);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) {
            state.SkipWithError("open failed");
            break;
        }
        total = 0;
        // fread returns 0 at end of file or on error, which ends the loop.
        while (std::size_t n = std::fread(block.data(), 1, kBlock, f)) {
            benchmark::DoNotOptimize(block.data());
            total += n;
        }
        std::fclose(f);
    }
    if (total != fileImage().size()) state.SkipWithError("wrong byte count");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileImage().size()));
}

void BM_SeqFsExtendOpen(benchmark::State& state) {
    const std::string path = benchPath("seqfs-bench.dat");
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    ensureFile(path);
    // Any non-zero argument counts as the marked case.
    const bool marked = state.range(0) != 0;
    constexpr long kWriterMarkOffset = 76;
    for (auto _ : state) {
        if (marked) {  // as a killed writer leaves it; the clean close below clears it
            // Only the open is timed; placing the mark with stdio between runs is paused out.
            state.PauseTiming();
            std::FILE* f = std::fopen(path.c_str(), "r+b");
            const char mark[4] = {'O', 'P', 'E', 'N'};
            // Any failure to place the mark aborts, since the marked case would otherwise time a
            // clean open.
            if (f == nullptr || std::fseek(f, kWriterMarkOffset, SEEK_SET) != 0 ||
                std::fwrite(mark, 1, sizeof mark, f) != sizeof mark) {
                std::abort();
            }
            std::fclose(f);
            state.ResumeTiming();
        }
        void* handle = nullptr;
        if (_povpSeqFS(POVFS_SEQ_OPEN, &handle, nullptr, nullptr, name.data(), POVFS_OPEN_EXTEND) !=
            0) {
            state.SkipWithError("open failed");
            break;
        }
        _povpSeqFS(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
    }
}

// Each 100 MiB benchmark repeats for at least two seconds, reported in milliseconds; the writers
// are registered first, so the readers find the files they leave.
BENCHMARK(BM_SeqFsWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdioWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SeqFsRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdioRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Registered twice, once per argument, and reported in microseconds.
BENCHMARK(BM_SeqFsExtendOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The error_code overload keeps a missing file from throwing.
    std::error_code ec;
    std::filesystem::remove(benchPath("seqfs-bench.dat"), ec);
    std::filesystem::remove(benchPath("stdio-bench.dat"), ec);
    return 0;
}
