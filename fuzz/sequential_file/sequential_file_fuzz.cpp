// Feeds arbitrary file contents to the sequential reader and mixes in rewrites, writes,
// replaces and read-first requests. The first input byte chooses whether the input is a
// whole file or the records after a valid header; the following bytes drive the
// requests. Any status is fine; crashes, overruns and statuses outside the table are not.
#include <povroqfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The name carries the process id, so fuzzing processes that share the temp folder don't write the
// same file; it is built once and reused by every run.
const std::string& filePath() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("fuzz-sequential-" + std::to_string(::getpid()) + ".dat"))
                                        .string();
    return path;
}

// Any status outside this set aborts, which the fuzzer reports as a finding.
void check(std::int16_t status) {
    switch (status) {
        case POVFS_OK:
        case POVFS_IO_ERROR:
        case POVFS_NOT_OPEN:
        case POVFS_END_OF_FILE:
        case POVFS_ACCESS_DENIED:
        case POVFS_NOT_OUR_FILE:
        case POVFS_INDEXED_FILE:
            return;
        default:
            std::fprintf(stderr, "unexpected status %d\n", status);
            std::abort();
    }
}

struct Script {
    const std::uint8_t* p;
    std::size_t n;
    // Returns 0 once the bytes run out, but the loop checks n before each call, so every step
    // takes exactly one script byte.
    std::uint8_t next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool wholeFile = data[0] & 1;
    // Byte 1 gives the script length, capped at what follows the two leading bytes: with size 10
    // and byte 1 at 200, the script is 8 bytes and the content is empty.
    const std::size_t scriptLength = std::min<std::size_t>(data[1], size - 2);
    Script script{data + 2, scriptLength};
    const std::uint8_t* content = data + 2 + scriptLength;
    const std::size_t contentSize = size - 2 - scriptLength;

    std::vector<char> name(filePath().begin(), filePath().end());
    name.push_back('\0');
    FileAttributes attributes{};
    // The create must succeed, since every later request works on this file.
    attributes.maxRecordLength = 1u << 16;  // writes longer than the maximum are refused
    std::uint32_t length = 0;
    if (_povpSeqFS(POVFS_SEQ_CREATE, nullptr, &attributes, &length, name.data(), 0) != 0) {
        std::abort();
    }
    // The create leaves a valid file; "wb" replaces it with the raw content, while "ab" keeps what
    // the create wrote and appends the content after it.
    if (std::FILE* f = std::fopen(name.data(), wholeFile ? "wb" : "ab")) {
        std::fwrite(content, 1, contentSize, f);
        std::fclose(f);
    }

    void* handle = nullptr;
    std::int16_t status =
        _povpSeqFS(POVFS_SEQ_OPEN, &handle, nullptr, nullptr, name.data(), POVFS_OPEN_INPUT_OUTPUT);
    check(status);
    // Only a file that opened is driven by the script; otherwise it is removed and the run ends.
    if (status != POVFS_OK) {
        std::remove(name.data());
        return 0;
    }

    std::vector<std::uint8_t> buffer;
    std::uint32_t lastRead = 0;
    for (int step = 0; step < 64 && script.n > 0; ++step) {
        const std::uint8_t op = script.next();
        // Bits 3 to 7 set the capacity in steps of 300 bytes, from 0 to 9300: op 0x1A gives 3 ×
        // 300 = 900 bytes, and op & 7 = 2 makes it a read-next.
        const std::uint32_t capacity = (op >> 3) * 300u;
        // One guard byte of 0xA5 past the capacity shows a read that writes beyond the length it
        // was given.
        buffer.assign(capacity + 1, 0xA5);
        length = capacity;
        switch (op & 7) {
            case 0:
            case 1:
            case 2:
                status = _povpSeqFS(op & 1 ? POVFS_SEQ_READ_FIRST : POVFS_SEQ_READ_NEXT, &handle,
                                    buffer.data(), &length, nullptr, 0);
                if (buffer[capacity] != 0xA5 || (status == 0 && length > capacity)) std::abort();
                if (status == 0) lastRead = length;
                break;
            case 3:
                // A rewrite passes the length of the last successful read, or 0 before any read,
                // rather than the buffer's capacity.
                length = lastRead;  // the record just read, as far as the caller knows it
                status = _povpSeqFS(POVFS_SEQ_REWRITE, &handle, buffer.data(), &length, nullptr, 0);
                break;
            // Write and replace send the whole capacity as the record length, with whatever the
            // buffer holds: 0xA5 filler, or an earlier record.
            case 4:
            case 5:
                status = _povpSeqFS(op & 1 ? POVFS_SEQ_REPLACE : POVFS_SEQ_WRITE, &handle,
                                    buffer.data(), &length, nullptr, 0);
                break;
            case 6:
                status =
                    _povpSeqFS(POVFS_SEQ_GET_ATTRIBUTES, &handle, &attributes, nullptr, nullptr, 0);
                break;
            default:
                // Op values 7 and 15 ask for a read-next with a null buffer and a nonzero or zero
                // length.
                status = _povpSeqFS(POVFS_SEQ_READ_NEXT, &handle, nullptr, &length, nullptr, 0);
                break;
        }
        check(status);
    }
    check(_povpSeqFS(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr, nullptr, 0));
    // A close that leaves the handle set aborts the run.
    if (handle != nullptr) std::abort();
    std::remove(name.data());
    return 0;
}
