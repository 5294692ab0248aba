// Input: byte 0 the insert count, byte 1 selects the reason (in or out of the system's
// range), byte 2 the text capacity; the rest is the message file itself.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qel40api.h"

namespace {

const std::string& scratchFile() {
    static const std::string file = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qelfuzz.XXXXXX").string();
        const char* dir = ::mkdtemp(pattern.data());
        if (dir == nullptr) std::abort();
        ::setenv("XRARNLS", "FZZ", 1);
        ::setenv("PATH", dir, 1);
        ::setenv("QELTROPT", "0", 1);
        return std::string(dir) + "/QELFZZ.TAB";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::string& file = scratchFile();
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return 0;
    std::fwrite(data + 3, 1, size - 3, out);
    std::fclose(out);

    Cmcomp err{};
    err.returnCode = 8;
    err.insertCount = data[0] % 12;
    err.reasonCode = (data[1] & 1) ? 7000 + data[1] : data[1];
    // inserts of every length up to an unterminated 72 bytes
    for (int i = 0; i < QEL_INSERT_COUNT; ++i) {
        const std::size_t length = (static_cast<std::size_t>(data[0]) * 7 + i * 13) % 73;
        std::memset(err.inserts[i], '0' + i, length);
        if (length < QEL_INSERT_SIZE) err.inserts[i][length] = '\0';
    }
    std::vector<char> text(static_cast<std::size_t>(data[2]) + 1);
    int32_t capacity = static_cast<int32_t>(text.size());
    const int32_t rc = CMGETERROR(&err, &capacity, text.data());
    if (rc != 0 && rc != 4) std::abort();
    if (std::strlen(text.data()) >= text.size()) std::abort();
    return 0;
}
