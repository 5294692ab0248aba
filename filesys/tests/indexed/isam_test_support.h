// Helpers for tests that drive indexed files through _povpIsam: a temporary folder, create
// from a list of keys, and record requests on std::string records and keys.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "indexed/isam_file_block.h"
#include "povroqfs.h"

namespace qel::filesys::indexed::testing {

// The tree check of every index of the file open on `handle`: its findings, one a line
// ("key K, page P: what is wrong"); empty when every index is sound.
inline std::string indexFindings(void* handle) {
    // The handle is the library's own file block, so the checks run on the index objects that are
    // open right now; each index's check is given the fixed header's first free page, and k in the
    // text is the index's position in the block's list.
    auto& block = *static_cast<IsamFileBlock*>(handle);
    std::string text;
    for (std::size_t k = 0; k < block.indexes.size(); ++k)
        for (const CheckFinding& f : block.indexes[k]->check(block.fixed().firstFreePage))
            text += "key " + std::to_string(k) + ", page " + std::to_string(f.page) + ": " +
                    f.problem + "\n";
    return text;
}

// One key as attributes() writes it into a KeyDescription: duplicates becomes the
// POVFS_KEY_DUPLICATES flag, and the other fields are copied across unchanged.
struct Key {
    std::uint16_t position;  // 1-based
    std::uint16_t length;
    bool duplicates = false;
    std::uint8_t type = POVFS_KEY_TYPE_BYTES;
};

// What read() hands back. status stays -1 only if no call was made, record is cut to the size that
// was asked for, and key is the key area up to its first zero byte.
struct Result {
    int status = -1;
    std::string record;  // the bytes the request stored
    std::uint32_t length = 0;
    std::string key;  // the key area afterwards
};

class IsamTest : public ::testing::Test {
  protected:
    // mkdtemp replaces the XXXXXX in templ's own buffer, so templ names the new directory
    // afterwards; a null result fails the test before it starts.
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "isam-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    // Only handles that are still non-null get closed, because close() clears its entry. The
    // error_code overload keeps a failed removal from throwing out of TearDown.
    void TearDown() override {
        for (void*& h : handles_)
            if (h) _povpIsam(POVFS_ISAM_CLOSE, &h, nullptr, nullptr, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // The buffer is FileAttributes followed by one KeyDescription per key, with at least one slot
    // even when there are no keys. keyCount is passed apart from keys so that a test can state a
    // count that differs from the descriptions.
    static std::vector<std::uint8_t> attributes(std::uint32_t minLength, std::uint32_t maxLength,
                                                const std::vector<Key>& keys, int keyCount) {
        std::vector<std::uint8_t> raw(sizeof(FileAttributes) +
                                      sizeof(KeyDescription) *
                                          std::max<std::size_t>(keys.size(), 1));
        FileAttributes a{};
        a.minRecordLength = minLength;
        a.maxRecordLength = maxLength;
        a.numberOfKeys = std::int16_t(keyCount);
        std::memcpy(raw.data(), &a, sizeof a);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            KeyDescription d{};
            d.position = keys[i].position;
            d.length = keys[i].length;
            d.flags = keys[i].duplicates ? POVFS_KEY_DUPLICATES : 0;
            d.type = keys[i].type;
            std::memcpy(raw.data() + sizeof a + i * sizeof d, &d, sizeof d);
        }
        return raw;
    }
    int create(const std::string& name, std::uint32_t minLength, std::uint32_t maxLength,
               const std::vector<Key>& keys, std::uint8_t option = 0) {
        auto raw = attributes(minLength, maxLength, keys, int(keys.size()));
        std::uint32_t ignored = 0;
        return _povpIsam(POVFS_ISAM_CREATE, nullptr, raw.data(), &ignored,
                         const_cast<char*>(path(name).c_str()), option);
    }
    // Opens and remembers the handle so that TearDown closes it.
    int open(const std::string& name, std::uint8_t mode, void*& handle) {
        // The handle is remembered only when the open succeeds, so TearDown never closes a handle
        // that failed to open.
        int st = _povpIsam(POVFS_ISAM_OPEN, &handle, nullptr, nullptr,
                           const_cast<char*>(path(name).c_str()), mode);
        if (st == 0) handles_.push_back(handle);
        return st;
    }
    // The remembered copy is cleared before the close call, so TearDown skips this handle even
    // when the close fails.
    int close(void*& handle) {
        for (void*& h : handles_)
            if (h == handle) h = nullptr;
        return _povpIsam(POVFS_ISAM_CLOSE, &handle, nullptr, nullptr, nullptr, 0);
    }
    // The record is copied so the library gets a writable buffer. The 256-byte key area starts
    // zeroed, so keyOut reads whatever the request left there up to the first zero byte.
    static int write(void*& handle, const std::string& record, int k = 0,
                     std::string* keyOut = nullptr, int request = POVFS_ISAM_WRITE) {
        std::string rec = record;
        std::uint32_t length = std::uint32_t(rec.size());
        char key[256] = {};
        int st =
            _povpIsam(std::int16_t(request), &handle, rec.data(), &length, key, std::uint8_t(k));
        if (keyOut) *keyOut = key;
        return st;
    }
    static int rewrite(void*& handle, const std::string& record, int k = 0) {
        return write(handle, record, k, nullptr, POVFS_ISAM_REWRITE);
    }
    static int erase(void*& handle) {
        return _povpIsam(POVFS_ISAM_DELETE, &handle, nullptr, nullptr, nullptr, 0);
    }
    // A read or start: `key` goes into the key area, `record` into the record area.
    static Result read(void*& handle, int request, int k = 0, const std::string& key = {},
                       std::uint32_t size = 256, const std::string& record = {}) {
        // The buffer is at least 256 bytes and prefilled with '#', so bytes the request never
        // wrote show up in the result. record has to fit in the buffer and key in 256 bytes, so
        // that keyArea keeps a closing zero.
        std::vector<char> buffer(std::max<std::uint32_t>(size, 256), '#');
        std::memcpy(buffer.data(), record.data(), record.size());
        char keyArea[257] = {};
        std::memcpy(keyArea, key.data(), key.size());
        Result r;
        // length goes in as the size asked for and comes back as the length the library reports.
        r.length = size;
        r.status = _povpIsam(std::int16_t(request), &handle, buffer.data(), &r.length, keyArea,
                             std::uint8_t(k));
        // The result is capped at the size asked for: with size 10 and a reported length of 40,
        // record holds 10 bytes.
        r.record.assign(buffer.data(), std::min<std::size_t>(r.length, size));
        r.key = keyArea;
        return r;
    }

    std::filesystem::path dir_;
    // Every handle opened through open(); an entry becomes null once close() has closed it.
    std::vector<void*> handles_;
};

}  // namespace qel::filesys::indexed::testing
