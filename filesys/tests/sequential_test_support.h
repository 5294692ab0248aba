// Helpers for tests that drive sequential files through _povpSeqFS.
#pragma once

#include <gtest/gtest.h>
#include <povroqfs.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qel::filesys::testing {

using Bytes = std::vector<std::uint8_t>;

// A record of `length` bytes whose contents depend on `seed`.
inline Bytes patternRecord(std::size_t length, std::uint32_t seed) {
    Bytes out(length);
    // Multiplying the seed before the loop spreads nearby seeds apart. Each byte is then bits
    // 16-23 of one 32-bit multiply-add step. The same length and seed always give the same bytes,
    // so a test can rebuild the record it expects.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

inline void appendWord(Bytes& out, std::uint32_t value) {
    // Writes the low byte first. For example, 0x01020304 appends 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The bytes a sequential file with these records must hold after its 80-byte header.
inline Bytes framedRecords(const std::vector<Bytes>& records) {
    // Each record is framed by its length word on both sides. A 3-byte record becomes 11 bytes: 03
    // 00 00 00, the three bytes, then 03 00 00 00. An empty record becomes eight zero bytes.
    Bytes out;
    for (const auto& r : records) {
        appendWord(out, static_cast<std::uint32_t>(r.size()));
        out.insert(out.end(), r.begin(), r.end());
        appendWord(out, static_cast<std::uint32_t>(r.size()));
    }
    return out;
}

class SeqFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, which is why the string's own writable buffer is
        // passed. Each test gets a fresh directory.
        std::string templ = (std::filesystem::temp_directory_path() / "seqfs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps teardown from throwing if the directory is already gone or
        // cannot be removed.
        std::filesystem::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::int16_t call(std::int16_t request, void** handle, void* data, std::uint32_t* length,
                             const std::string& name = {}, std::uint8_t option = 0) {
        // An empty name reaches _povpSeqFS as a null pointer, so tests can call without a name.
        // The const_cast is there only because the function takes char*.
        return _povpSeqFS(request, handle, data, length,
                          name.empty() ? nullptr : const_cast<char*>(name.c_str()), option);
    }

    std::int16_t create(const std::string& file, FileAttributes attributes = defaultAttributes()) {
        // The length word is passed only so that it is not missing. Create does not read it.
        std::uint32_t ignored = 0;
        return call(POVFS_SEQ_CREATE, nullptr, &attributes, &ignored, path(file));
    }
    std::int16_t open(const std::string& file, std::uint8_t mode, void*& handle) {
        // The open mode travels in the option byte, and the new handle is stored through &handle.
        return call(POVFS_SEQ_OPEN, &handle, nullptr, nullptr, path(file), mode);
    }
    static std::int16_t write(void*& handle, const Bytes& record,
                              std::int16_t request = POVFS_SEQ_WRITE) {
        // The length is copied into a local word because _povpSeqFS receives it by pointer and may
        // change it.
        std::uint32_t length = static_cast<std::uint32_t>(record.size());
        return call(request, &handle, const_cast<std::uint8_t*>(record.data()), &length);
    }
    struct ReadResult {
        std::int16_t status;
        Bytes data;
    };
    static ReadResult read(void*& handle, std::uint32_t capacity = 1 << 16,
                           std::int16_t request = POVFS_SEQ_READ_NEXT) {
        // The buffer has one byte more than the capacity given to _povpSeqFS. That last byte is
        // checked after the call, whatever the status.
        Bytes buffer(capacity + 1, 0xEE);  // one guard byte that must stay untouched
        std::uint32_t length = capacity;
        const std::int16_t status = call(request, &handle, buffer.data(), &length);
        EXPECT_EQ(buffer[capacity], 0xEE) << "read past the caller's capacity";
        if (status != POVFS_OK) return {status, {}};
        EXPECT_LE(length, capacity);
        // The call leaves the delivered byte count in length. A record longer than the capacity
        // comes back cut to its first capacity bytes, as the random test expects.
        buffer.resize(length);
        return {status, buffer};
    }
    static std::int16_t close(void*& handle) {
        return call(POVFS_SEQ_CLOSE, &handle, nullptr, nullptr);
    }
    // Reads from the first record until a read fails; `status` is that read's status.
    struct ReadAllResult {
        std::vector<Bytes> records;
        std::int16_t status;
    };
    static ReadAllResult readAll(void*& handle, std::uint32_t capacity = 8192) {
        ReadAllResult out{{}, POVFS_OK};
        // Only the first read uses READ_FIRST, and later reads use READ_NEXT. The loop stops only
        // on a non-OK status, which it records.
        for (auto r = read(handle, capacity, POVFS_SEQ_READ_FIRST);; r = read(handle, capacity)) {
            if (r.status != POVFS_OK) {
                out.status = r.status;
                return out;
            }
            out.records.push_back(std::move(r.data));
        }
    }
    ReadAllResult readAll(const std::string& file) {
        void* h = nullptr;
        const std::int16_t opened = open(file, POVFS_OPEN_INPUT, h);
        EXPECT_EQ(opened, POVFS_OK);
        // If the open fails, the open's status is returned with no records, and close is never
        // called.
        if (opened != POVFS_OK) return {{}, opened};
        ReadAllResult out = readAll(h);
        EXPECT_EQ(close(h), POVFS_OK);
        return out;
    }

    // Creates `file`, writes `records` in one open and closes it.
    void writeFile(const std::string& file, const std::vector<Bytes>& records) {
        ASSERT_EQ(create(file), POVFS_OK);
        void* handle = nullptr;
        ASSERT_EQ(open(file, POVFS_OPEN_INPUT_OUTPUT, handle), POVFS_OK);
        // An ASSERT failure here returns from this helper only, so the calling test keeps running.
        for (const auto& r : records) ASSERT_EQ(write(handle, r), POVFS_OK);
        ASSERT_EQ(close(handle), POVFS_OK);
    }

    Bytes fileBytes(const std::string& file) const {
        std::ifstream in(path(file), std::ios::binary | std::ios::ate);
        // Opening at the end makes tellg the file size. A file that cannot be opened yields an
        // empty vector.
        Bytes out(in ? static_cast<std::size_t>(in.tellg()) : 0);
        in.seekg(0);
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return out;
    }
    // The file's bytes after its header.
    Bytes recordBytes(const std::string& file) const {
        Bytes all = fileBytes(file);
        // Anything shorter than the 80-byte header is treated as having no records.
        return all.size() < 80 ? Bytes{} : Bytes(all.begin() + 80, all.end());
    }
    // Header bytes 76-79: the writer-open mark, nonzero while a writer has the file open
    // (or after it died).
    static constexpr std::size_t kWriterMarkOffset = 76;
    std::uint32_t writerMark(const std::string& file) const {
        const Bytes all = fileBytes(file);
        std::uint32_t mark = 0;
        // The mark is copied in host byte order. A file too short to hold it reads as 0.
        if (all.size() >= kWriterMarkOffset + 4) std::memcpy(&mark, &all[kWriterMarkOffset], 4);
        return mark;
    }
    // `bytes` as left by a writer of this version that died: its mark set.
    static Bytes withWriterMark(Bytes bytes, std::uint32_t mark = 1) {
        // at() throws std::out_of_range when bytes is shorter than 80, before anything is written.
        // Otherwise bytes 76-79 receive the mark.
        std::memcpy(&bytes.at(kWriterMarkOffset + 3) - 3, &mark, 4);
        return bytes;
    }
    void writeRaw(const std::string& file, const Bytes& bytes) const {
        // trunc replaces the whole file, so the file holds exactly `bytes` afterwards.
        std::ofstream out(path(file), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    static FileAttributes defaultAttributes() {
        // Fields not set below stay zero from value-initialization. The maximum of 32000 is above
        // the 20,000-byte records of the random test.
        FileAttributes a{};
        a.minRecordLength = 1;
        a.maxRecordLength = 32000;
        a.thirdLength = 7;
        a.numberOfKeys = 1;
        a.options = 3;
        return a;
    }

    // The directory created in SetUp, and removed in TearDown.
    std::filesystem::path dir_;
};

}  // namespace qel::filesys::testing
