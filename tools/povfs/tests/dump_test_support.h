// Helpers for the dump and load tests: a scratch folder, files made through the library's
// entry points, a whole-file view through every key, and runDump/runLoad on tmpfile()s.
#pragma once

#include <gtest/gtest.h>
#include <povroqfs.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dump_command.h"
#include "indexed/indexed_open.h"

namespace qel::povfs::testing {

using Bytes = std::vector<std::uint8_t>;

// Copies each char of the text as one byte, so an empty text gives an empty record.
inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A key as create takes it.
inline KeyDescription key(std::uint16_t position, std::uint16_t length, bool duplicates = false,
                          bool numeric = false) {
    // Fills the five fields in declaration order: position, length, the flags word
    // (POVFS_KEY_DUPLICATES or 0), the type (uint32 when numeric, bytes otherwise) and a trailing
    // zero; key(7, 4, true), for example, is a four-byte byte key at 7 that allows duplicates.
    return {position, length, std::uint16_t(duplicates ? POVFS_KEY_DUPLICATES : 0),
            std::uint8_t(numeric ? POVFS_KEY_TYPE_UINT32 : POVFS_KEY_TYPE_BYTES), 0};
}

// FileAttributes followed by its keys, as create and get-attributes lay them out.
struct AttributeArea {
    FileAttributes attributes{};
    // The whole struct is handed to create and get-attributes, so the keys sit directly after the
    // attributes; only the first numberOfKeys entries are meaningful, and callers may pass at most
    // 255 keys.
    KeyDescription keys[255]{};
};

// What a file holds: its attributes and, for each key, its records in that key's order.
struct FileContents {
    FileAttributes attributes{};
    // Stays empty for sequential files, which contents() reads without key descriptions.
    std::vector<KeyDescription> keys;
    std::vector<std::vector<Bytes>> byKey;  // sequential files: one list, in file order
    bool operator==(const FileContents& o) const {
        // Attributes and key descriptions are compared byte for byte with memcmp; the keys.empty()
        // test keeps memcmp away from a possibly null data() pointer when both lists are empty.
        return std::memcmp(&attributes, &o.attributes, sizeof attributes) == 0 &&
               keys.size() == o.keys.size() &&
               (keys.empty() || std::memcmp(keys.data(), o.keys.data(),
                                            keys.size() * sizeof(KeyDescription)) == 0) &&
               byKey == o.byKey;
    }
};

class DumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a writable
        // string and dir_ is set only after the call succeeds.
        std::string templ = (std::filesystem::temp_directory_path() / "povfs-dump-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing if the folder is already gone or
        // was never made.
        std::filesystem::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        // Sorted so that two listings of the same files compare equal whatever order the directory
        // yields.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Makes an indexed file with `records` written in the order given.
    void makeIndexed(const std::string& name, std::uint32_t minLength, std::uint32_t maxLength,
                     const std::vector<KeyDescription>& keys, const std::vector<Bytes>& records,
                     bool older = false, std::int16_t options = 0) {
        AttributeArea area;
        area.attributes.minRecordLength = minLength;
        area.attributes.maxRecordLength = maxLength;
        area.attributes.thirdLength = 7;
        area.attributes.numberOfKeys = std::int16_t(keys.size());
        area.attributes.options = options;
        // Copies the caller's keys into the array right after the attributes, where
        // createIndexedFile expects them.
        std::copy(keys.begin(), keys.end(), area.keys);
        const std::string p = path(name);
        // older is handed straight through to createIndexedFile; a nonzero status fails the test
        // and returns from this helper.
        ASSERT_EQ(filesys::indexed::createIndexedFile(area.attributes, p.c_str(), 0, older), 0);
        void* h = nullptr;
        std::uint32_t length = 0;
        ASSERT_EQ(_povpIsam(POVFS_ISAM_OPEN, &h, nullptr, &length, const_cast<char*>(p.c_str()),
                            POVFS_OPEN_INPUT_OUTPUT),
                  0);
        std::uint8_t keyArea[256];
        for (const Bytes& r : records) {
            // The write takes a non-const buffer, so each record goes through a copy and the
            // caller's list is left as given.
            Bytes copy = r;
            length = std::uint32_t(copy.size());
            const int st = _povpIsam(POVFS_ISAM_WRITE, &h, copy.data(), &length,
                                     reinterpret_cast<char*>(keyArea), 0);
            // Both 0 and POVFS_DUPLICATE_ALTERNATE count as a successful write; any other status
            // fails the test and prints the status.
            ASSERT_TRUE(st == 0 || st == POVFS_DUPLICATE_ALTERNATE) << st;
        }
        // Closing here means every record is written before a dump or a read of the file starts.
        ASSERT_EQ(_povpIsam(POVFS_ISAM_CLOSE, &h, nullptr, &length, nullptr, 0), 0);
    }

    void makeSequential(const std::string& name, std::uint32_t maxLength,
                        const std::vector<Bytes>& records, std::int16_t keyCount = 0,
                        std::int16_t options = 0) {
        FileAttributes a{};
        a.minRecordLength = 0;
        a.maxRecordLength = maxLength;
        a.thirdLength = 3;
        a.numberOfKeys = keyCount;
        a.options = options;
        std::string p = path(name);
        std::uint32_t length = 0;
        // Create takes no handle and a writable name pointer, hence nullptr and p.data().
        ASSERT_EQ(_povpSeqFS(POVFS_SEQ_CREATE, nullptr, &a, &length, p.data(), 0), 0);
        void* h = nullptr;
        ASSERT_EQ(
            _povpSeqFS(POVFS_SEQ_OPEN, &h, nullptr, &length, p.data(), POVFS_OPEN_INPUT_OUTPUT), 0);
        for (const Bytes& r : records) {
            Bytes copy = r;
            length = std::uint32_t(copy.size());
            ASSERT_EQ(_povpSeqFS(POVFS_SEQ_WRITE, &h, copy.data(), &length, nullptr, 0), 0);
        }
        ASSERT_EQ(_povpSeqFS(POVFS_SEQ_CLOSE, &h, nullptr, &length, nullptr, 0), 0);
    }

    // Everything a reader can see of the file: attributes, and the records by every key.
    FileContents contents(const std::string& name, bool indexed) {
        FileContents c;
        std::string p = path(name);
        void* h = nullptr;
        std::uint32_t length = 0;
        AttributeArea area;
        std::uint8_t keyArea[256];
        // 131072 bytes of room; each read first sets length to this size and gets back the length
        // of the record actually read.
        Bytes record(1 << 17);
        if (!indexed) {
            EXPECT_EQ(_povpSeqFS(POVFS_SEQ_OPEN, &h, nullptr, &length, p.data(), 0), 0);
            EXPECT_EQ(_povpSeqFS(POVFS_SEQ_GET_ATTRIBUTES, &h, &area, &length, nullptr, 0), 0);
            c.attributes = area.attributes;
            c.byKey.emplace_back();
            // The first pass asks for READ_FIRST and every later pass for READ_NEXT; the loop ends
            // at the first nonzero status, which must be end of file.
            for (int req = POVFS_SEQ_READ_FIRST;; req = POVFS_SEQ_READ_NEXT) {
                length = std::uint32_t(record.size());
                const int st =
                    _povpSeqFS(std::int16_t(req), &h, record.data(), &length, nullptr, 0);
                if (st != 0) {
                    EXPECT_EQ(st, POVFS_END_OF_FILE);
                    break;
                }
                c.byKey[0].emplace_back(record.begin(), record.begin() + length);
            }
            EXPECT_EQ(_povpSeqFS(POVFS_SEQ_CLOSE, &h, nullptr, &length, nullptr, 0), 0);
            return c;
        }
        EXPECT_EQ(_povpIsam(POVFS_ISAM_OPEN, &h, nullptr, &length, p.data(), 0), 0);
        // Tells get-attributes how much room the area offers.
        length = sizeof area;
        EXPECT_EQ(_povpIsam(POVFS_ISAM_GET_ATTRIBUTES, &h, &area, &length,
                            reinterpret_cast<char*>(keyArea), 0),
                  0);
        c.attributes = area.attributes;
        // Copies only the declared keys out of the 255 slots.
        c.keys.assign(area.keys, area.keys + area.attributes.numberOfKeys);
        for (int k = 0; k < area.attributes.numberOfKeys; ++k) {
            c.byKey.emplace_back();
            // Each key is walked on its own from its first record, with the key index in the last
            // argument, so byKey[k] holds the records in key k's order.
            for (int req = POVFS_ISAM_READ_FIRST;; req = POVFS_ISAM_READ_NEXT) {
                length = std::uint32_t(record.size());
                const int st = _povpIsam(std::int16_t(req), &h, record.data(), &length,
                                         reinterpret_cast<char*>(keyArea), std::uint8_t(k));
                if (st != 0 && st != POVFS_DUPLICATE_ALTERNATE) {  // 12: more with this key
                    EXPECT_EQ(st, POVFS_END_OF_FILE);
                    break;
                }
                // Only the first length bytes of the buffer are kept.
                c.byKey[k].emplace_back(record.begin(), record.begin() + length);
            }
        }
        EXPECT_EQ(_povpIsam(POVFS_ISAM_CLOSE, &h, nullptr, &length, nullptr, 0), 0);
        return c;
    }

    struct Run {
        int status = 0;
        std::string output;  // the dump written, for dump
        std::string errors;
    };

    static std::string readAll(std::FILE* f) {
        // Rewinds first, because the writer left the position at the end; then reads in 64 KiB
        // blocks until fread returns 0.
        std::rewind(f);
        std::string text;
        char block[65536];
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;)
            text.append(block, got);
        return text;
    }

    Run dump(const std::string& name, DumpFormat format = DumpFormat::kEscaped) {
        // tmpfile() files have no name and are removed when closed, so the runs leave nothing in
        // the folder.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        Run r;
        // The dump goes to out and its messages to err; both are read back whole before closing.
        r.status = runDump({path(name), format}, out, err, {});
        r.output = readAll(out);
        r.errors = readAll(err);
        std::fclose(out);
        std::fclose(err);
        return r;
    }

    Run load(const std::string& name, const std::string& text, bool replace = false) {
        std::FILE* in = std::tmpfile();
        std::FILE* err = std::tmpfile();
        // The dump text is written first and the stream rewound, so runLoad reads it from its
        // start; a load writes no output, so only its errors are kept.
        std::fwrite(text.data(), 1, text.size(), in);
        std::rewind(in);
        Run r;
        r.status = runLoad({path(name), replace}, in, err, {});
        r.errors = readAll(err);
        std::fclose(in);
        std::fclose(err);
        return r;
    }

    static std::string fileBytes(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        // Reads the file as raw bytes so that before and after copies can be compared exactly.
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // Set in SetUp and removed with everything in it by TearDown.
    std::filesystem::path dir_;
};

}  // namespace qel::povfs::testing
