// Create, open and close of indexed files through _povpIsam, and the entry point's dispatch.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "indexed/btree_page.h"
#include "indexed/indexed_format.h"
#include "indexed/isam_test_support.h"

namespace qel::filesys::indexed::testing {
namespace {

std::vector<std::uint8_t> slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void spit(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

using IsamOpenTest = IsamTest;

// Pins, for 1, 2, 3 and 255 keys, the header length and the first index header's offset; later
// index headers follow at a stride of 996 bytes. For 255 keys the last one sits at 4416 + 996 *
// 254 = 257400, and its 996 bytes end at 258396, inside the 259072-byte header.
TEST_F(IsamOpenTest, CreateWritesTheHeaderByTheSizeRule) {
    struct Case {
        int keys;
        std::uint32_t length;
        std::uint32_t firstIndexHeader;
    };
    for (const Case c :
         {Case{1, 2048, 368}, Case{2, 3072, 368}, Case{3, 4096, 384}, Case{255, 259072, 4416}}) {
        SCOPED_TRACE(c.keys);
        std::vector<Key> keys;
        // Key i starts at byte 1 + i and is 10 bytes long. Only key 0 is made without duplicates.
        for (int i = 0; i < c.keys; ++i) keys.push_back({std::uint16_t(1 + i), 10, i > 0});
        ASSERT_EQ(create("f", 10, 300, keys), 0);
        const auto bytes = slurp(path("f"));
        ASSERT_EQ(bytes.size(), c.length);
        const auto& h = *reinterpret_cast<const IsamHeaderFixed*>(bytes.data());
        EXPECT_EQ(h.headerLength, c.length);
        EXPECT_EQ(h.version, kCurrentVersion);
        EXPECT_EQ(std::memcmp(h.tag, "ROQI", 4), 0);
        EXPECT_EQ(h.byteOrder, kByteOrderWord);
        EXPECT_EQ(h.perOpenOpenFlags, 1u);
        EXPECT_EQ(h.keyCount, std::uint32_t(c.keys));
        // The last key starts at byte keys and is 10 bytes long, so it ends at keys + 9. With 3
        // keys that is bytes 3 to 12, giving 12.
        EXPECT_EQ(h.shortestRecord, std::uint32_t(c.keys) + 9);
        EXPECT_EQ(h.keyTableOffset, 332u);
        const auto* table = reinterpret_cast<const KeyTableEntry*>(bytes.data() + 332);
        EXPECT_EQ(table[0].indexHeaderOffset, c.firstIndexHeader);
        EXPECT_EQ(table[c.keys - 1].indexHeaderOffset, c.firstIndexHeader + 996u * (c.keys - 1));
        EXPECT_EQ(std::memcmp(bytes.data() + c.firstIndexHeader, "ROQ_FILX", 8), 0);
        void* h1 = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h1), 0);
        // A new file has no root page yet, so the first read on any key reports end of file, not
        // damage.
        EXPECT_EQ(read(h1, POVFS_ISAM_READ_FIRST, c.keys - 1).status, POVFS_END_OF_FILE);
        ASSERT_EQ(close(h1), 0);
        // close takes the handle by reference and clears it.
        EXPECT_EQ(h1, nullptr);
    }
}

TEST_F(IsamOpenTest, CreateAndCloseWriteTheIndexHeadersAndRecordSlots) {
    // Key 0: 10 bytes; key 1: 20 bytes with duplicates; key 2: a number.
    auto raw = attributes(12, 300, {{1, 10}, {11, 20, true}, {31, 4, false, 1}}, 3);
    // The attribute block is patched after the helper built it, so that the third length and the
    // options reach create as given.
    FileAttributes a;
    std::memcpy(&a, raw.data(), sizeof a);
    a.thirdLength = 77;
    a.options = 0x7;
    std::memcpy(raw.data(), &a, sizeof a);
    std::uint32_t ignored = 0;
    ASSERT_EQ(_povpIsam(POVFS_ISAM_CREATE, nullptr, raw.data(), &ignored,
                        const_cast<char*>(path("f").c_str()), 0),
              0);
    auto bytes = slurp(path("f"));
    ASSERT_EQ(bytes.size(), 4096u);
    const auto& h = *reinterpret_cast<const IsamHeaderFixed*>(bytes.data());
    EXPECT_EQ(h.minRecordLength, 12u);
    EXPECT_EQ(h.maxRecordLength, 300u);
    EXPECT_EQ(h.thirdLength, 77u);
    // 0x7 goes in and 0x5 is stored, so create drops bit 1.
    EXPECT_EQ(h.options, 0x5u);  // bit 1 is the older-version mark
    // Key 2 covers bytes 31 to 34, the furthest key end.
    EXPECT_EQ(h.shortestRecord, 34u);
    EXPECT_EQ(h.pageSize, 4096u);
    EXPECT_EQ(h.recordCount, 0u);
    struct Expected {
        std::uint32_t storedKeyLength, dataSize, flags, internalMax, internalMin, leafMax, leafMin;
    };
    // capacity = (4096 - 20) / entry - 2, made odd
    const Expected expected[] = {
        {10, 4, 0, 288, 144, 288, 144},     // entries of 14 and 14 bytes
        {24, 10, 0x100, 142, 71, 116, 58},  // 28 and 34 bytes
        {4, 10, 1, 506, 253, 288, 144},     // 8 and 14 bytes
    };
    const auto* table = reinterpret_cast<const KeyTableEntry*>(bytes.data() + 332);
    for (std::uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Three keys push the first index header from 368 to 384. The headers then sit 996 bytes
        // apart.
        EXPECT_EQ(table[k].indexHeaderOffset, 384 + 996 * k);
        const auto& ih = *reinterpret_cast<const IndexHeader*>(bytes.data() + 384 + 996 * k);
        EXPECT_EQ(ih.rootAddress, 0u);
        EXPECT_EQ(ih.storedKeyLength, expected[k].storedKeyLength);
        EXPECT_EQ(ih.dataSize, expected[k].dataSize);
        // The duplicates key expects flag 0x100 and the numeric key expects flag 1.
        EXPECT_EQ(ih.flags, expected[k].flags);
        EXPECT_EQ(ih.internalMaxKeys, expected[k].internalMax);
        EXPECT_EQ(ih.internalMinKeys, expected[k].internalMin);
        EXPECT_EQ(ih.leafMaxKeys, expected[k].leafMax);
        EXPECT_EQ(ih.leafMinKeys, expected[k].leafMin);
        EXPECT_EQ(ih.pageSize, 4096u);
        EXPECT_EQ(ih.keyNumber, k);
        EXPECT_EQ(ih.headerOffset, 384 + 996 * k);
    }

    void* f = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, f), 0);
    // The explicit length keeps the embedded zero bytes. It is 10 primary bytes, 20 alternate
    // bytes, a 4-byte number 1 at byte 31, and "tail", for 38 bytes.
    const std::string record("PRIMARYKEYalternate-key-value-\x01\0\0\0tail", 38);
    ASSERT_EQ(write(f, record), 0);
    ASSERT_EQ(close(f), 0);
    bytes = slurp(path("f"));
    const auto& after = *reinterpret_cast<const IsamHeaderFixed*>(bytes.data());
    EXPECT_EQ(after.recordCount, 1u);
    EXPECT_EQ(after.options, 0x1u);  // an open keeps only bit 0
    EXPECT_EQ(after.firstFreePage, 0u);
    // Three root pages, then the record slot: mark 4, length + 4 in 24 bits, the record.
    ASSERT_EQ(bytes.size(), 4096u + 3 * 4096 + record.size() + 4);
    for (std::uint32_t k = 0; k < 3; ++k) {
        const auto& ih = *reinterpret_cast<const IndexHeader*>(bytes.data() + 384 + 996 * k);
        // Root pages are appended in key order right after the header, at 4096, 8192 and 12288.
        EXPECT_EQ(ih.rootAddress, 4096 * (k + 1));
        const std::uint8_t* page = bytes.data() + ih.rootAddress;
        EXPECT_EQ(pageKind(page), kLeafPage);
        EXPECT_EQ(pageKeyCount(page), 1);
        EXPECT_EQ(pageOwnerKey(page), k);
        EXPECT_EQ(pageSelfAddress(page), ih.rootAddress);
    }
    // The slot follows the three root pages, at 16384.
    const std::uint8_t* slot = bytes.data() + 4 * 4096;
    EXPECT_EQ(slot[0], kSlotRecord);
    // The 24-bit length counts the 4 slot bytes: 38 + 4 = 42.
    EXPECT_EQ(slot[1] | slot[2] << 8 | slot[3] << 16, int(record.size() + 4));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot + 4), record.size()), record);
    // The word at offset 20 of key 0's root leaf is the record's slot address, 16384.
    EXPECT_EQ(loadU32(bytes.data() + 4096 + 20), 4u * 4096);  // key 0's data: the address
}

TEST_F(IsamOpenTest, CreateRefusesBadKeyCountsAndExistingFilesOnRequest) {
    // Each count out of range is refused before any file appears, including 256, one above the 255
    // the previous test accepts.
    for (int n : {0, 256, -1}) {
        auto raw = attributes(10, 100, {{1, 4}}, n);
        std::uint32_t ignored = 0;
        EXPECT_EQ(_povpIsam(POVFS_ISAM_CREATE, nullptr, raw.data(), &ignored,
                            const_cast<char*>(path("bad").c_str()), 0),
                  POVFS_BAD_KEY_COUNT);
        EXPECT_FALSE(std::filesystem::exists(path("bad")));
    }
    ASSERT_EQ(create("f", 10, 100, {{1, 4}}), 0);
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    ASSERT_EQ(write(h, "AAAArecord"), 0);
    ASSERT_EQ(close(h), 0);
    const auto before = slurp(path("f"));
    // With CREATE_NEW an existing file is refused and keeps its bytes. Option 0 instead replaces
    // it with an empty one-key header of 2048 bytes.
    EXPECT_EQ(create("f", 10, 100, {{1, 4}}, POVFS_ISAM_CREATE_NEW), POVFS_FILE_EXISTS);
    EXPECT_EQ(slurp(path("f")), before);
    EXPECT_EQ(create("f", 10, 100, {{1, 4}}, 0), 0);
    EXPECT_EQ(std::filesystem::file_size(path("f")), 2048u);
}

// A key description that open would refuse in the header is refused by create already,
// before any file is made or replaced.
TEST_F(IsamOpenTest, CreateRefusesKeyDescriptionsOpenWouldRefuse) {
    struct Case {
        const char* what;
        std::uint32_t maxLength;
        std::vector<Key> keys;
    };
    const std::vector<Case> cases = {
        {"key length 0", 100, {{1, 0}}},
        {"key length above 255", 400, {{1, 256}}},
        {"alternate key length 0", 100, {{1, 4}, {5, 0}}},
        {"number key of 2 bytes", 100, {{1, 2, false, POVFS_KEY_TYPE_UINT32}}},
        {"number alternate key of 8 bytes", 100, {{1, 4}, {5, 8, true, POVFS_KEY_TYPE_UINT32}}},
        {"unknown key type", 100, {{1, 4, false, 7}}},
        {"position 0", 100, {{0, 4}}},
        {"key past the maximum record", 10, {{8, 4}}},
        {"alternate key past the maximum record", 20, {{1, 4}, {15, 10}}},
    };
    // A written file named "old" shows that a refused create never replaces or truncates an
    // existing file, whatever the option.
    ASSERT_EQ(create("old", 10, 100, {{1, 4}}), 0);
    void* h = nullptr;
    ASSERT_EQ(open("old", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    ASSERT_EQ(write(h, "AAAArecord"), 0);
    ASSERT_EQ(close(h), 0);
    const auto old = slurp(path("old"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(create("bad", 1, c.maxLength, c.keys), POVFS_NOT_OUR_FILE);
        EXPECT_FALSE(std::filesystem::exists(path("bad")));
        for (std::uint8_t option : {std::uint8_t(0), std::uint8_t(POVFS_ISAM_CREATE_NEW)})
            EXPECT_EQ(create("old", 1, c.maxLength, c.keys, option), POVFS_NOT_OUR_FILE);
        EXPECT_EQ(slurp(path("old")), old);
    }
    // Records longer than a slot can hold: open would give 11, so create does.
    EXPECT_EQ(create("bad", 1, 0x1000000, {{1, 4}}), POVFS_OUT_OF_MEMORY);
    EXPECT_FALSE(std::filesystem::exists(path("bad")));
    // The edges that are still good.
    ASSERT_EQ(create("edge", 1, 259, {{5, 255}, {1, 4, true, POVFS_KEY_TYPE_UINT32}}), 0);
    ASSERT_EQ(open("edge", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    ASSERT_EQ(close(h), 0);
}

TEST_F(IsamOpenTest, OpenRecognisesForeignAndDamagedHeaders) {
    ASSERT_EQ(create("good", 10, 100, {{1, 4}, {5, 4, true}}), 0);
    const auto good = slurp(path("good"));
    // Each case is the good file with one 32-bit word replaced at the given offset.
    auto with = [&](std::uint32_t offset, std::uint32_t value) {
        auto bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    std::vector<std::uint8_t> sequential(80, 0);
    std::memcpy(sequential.data(), "\x50\0\0\0\x09\x96\x19\0ROQS", 12);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int status;
    };
    // The cases fail with different statuses. A header longer than the 2048-byte file gives access
    // denied, and an empty file gives an I/O error.
    const Case cases[] = {
        {"empty file", {}, POVFS_IO_ERROR},
        {"sequential file", sequential, POVFS_SEQUENTIAL_FILE},
        {"header length 87", with(0, 87), POVFS_NOT_OUR_FILE},
        {"header length past the largest", with(0, kMaxHeaderLength + 1), POVFS_NOT_OUR_FILE},
        {"header longer than the file", with(0, 8192), POVFS_ACCESS_DENIED},
        {"other tag", with(8, 0x58514F52), POVFS_NOT_OUR_FILE},
        {"version too old", with(4, 0x00199604), POVFS_NOT_OUR_FILE},
        {"no keys", with(88, 0), POVFS_NOT_OUR_FILE},
        {"key table past the header", with(88, 200), POVFS_NOT_OUR_FILE},
        {"index header past the header", with(332 + 16, 2000), POVFS_NOT_OUR_FILE},
        {"key longer than the shortest record", with(104, 4), POVFS_NOT_OUR_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spit(path("x"), c.bytes);
        // The handle starts non-null, so the check below shows that a failed open clears it.
        void* h = reinterpret_cast<void*>(1);
        EXPECT_EQ(_povpIsam(POVFS_ISAM_OPEN, &h, nullptr, nullptr,
                            const_cast<char*>(path("x").c_str()), POVFS_OPEN_INPUT_OUTPUT),
                  c.status);
        EXPECT_EQ(h, nullptr);
    }
    ::testing::internal::CaptureStdout();
    spit(path("x"), with(4, 0x00199604));
    void* h = nullptr;
    EXPECT_EQ(open("x", POVFS_OPEN_INPUT, h), POVFS_NOT_OUR_FILE);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "file " + path("x") + " has wrong version: is 199604, should be 199609\n");
}

TEST_F(IsamOpenTest, VersionsFromTheOlderOneOnOpen) {
    ASSERT_EQ(create("f", 10, 100, {{1, 4}}), 0);
    auto bytes = slurp(path("f"));
    // Both versions open. 0x00199605 comes back with options 3, so bit 1 survives there, and
    // 0x00199700 comes back with 1.
    for (std::uint32_t version : {0x00199605u, 0x00199700u}) {
        SCOPED_TRACE(version);
        std::memcpy(bytes.data() + 4, &version, 4);
        // Byte 108 is the low byte of the options word.
        bytes[108] = 0xFF;  // options word: only bit 0 survives an open
        spit(path("f"), bytes);
        void* h = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), 0);
        std::vector<std::uint8_t> raw(64);
        std::uint32_t len = std::uint32_t(raw.size());
        char key = 'x';
        // The key argument comes back as 0 from the call, so it is checked afterwards.
        ASSERT_EQ(_povpIsam(POVFS_ISAM_GET_ATTRIBUTES, &h, raw.data(), &len, &key, 0), 0);
        FileAttributes a;
        std::memcpy(&a, raw.data(), sizeof a);
        EXPECT_EQ(a.options, version == 0x00199605u ? 3 : 1);
        EXPECT_EQ(key, 0);
        ASSERT_EQ(close(h), 0);
    }
}

// An input open refuses writes and rewrites with an I/O error. close then leaves every byte of the
// file as create wrote it.
TEST_F(IsamOpenTest, InputOpenOfANeverWrittenFileLeavesItUnchanged) {
    ASSERT_EQ(create("f", 10, 100, {{1, 4}, {5, 2}}), 0);
    const auto before = slurp(path("f"));
    void* h = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), 0);
    EXPECT_EQ(read(h, POVFS_ISAM_READ_FIRST, 1).status, POVFS_END_OF_FILE);
    EXPECT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, "AAAA").status, POVFS_NO_RECORD);
    EXPECT_EQ(write(h, "AAAABBCCCC"), POVFS_IO_ERROR);
    EXPECT_EQ(rewrite(h, "AAAABBCCCC"), POVFS_IO_ERROR);
    ASSERT_EQ(close(h), 0);
    EXPECT_EQ(slurp(path("f")), before);
}

// Several input opens may share a file. An input-output open is refused while one is held, and an
// extend open keeps input opens out. Mode 1 is a bad request, and a missing file is an I/O error.
TEST_F(IsamOpenTest, SharingFollowsTheOpenMode) {
    ASSERT_EQ(create("f", 10, 100, {{1, 4}}), 0);
    void *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT, a), 0);
    EXPECT_EQ(open("f", POVFS_OPEN_INPUT, b), 0);
    EXPECT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, c), POVFS_SHARING_VIOLATION);
    ASSERT_EQ(close(a), 0);
    ASSERT_EQ(close(b), 0);
    ASSERT_EQ(open("f", POVFS_OPEN_EXTEND, a), 0);
    EXPECT_EQ(open("f", POVFS_OPEN_INPUT, b), POVFS_SHARING_VIOLATION);
    EXPECT_EQ(open("f", 1, b), POVFS_BAD_REQUEST);
    EXPECT_EQ(open("missing", POVFS_OPEN_INPUT, b), POVFS_IO_ERROR);
}

TEST_F(IsamOpenTest, DispatchChecksTheHandleAndTheRequestCode) {
    ASSERT_EQ(create("f", 10, 100, {{1, 4}}), 0);
    void* h = nullptr;
    char key[8] = {};
    std::uint32_t len = 0;
    // With a null handle every one of these requests reports NOT_OPEN before its code is checked
    // further.
    for (int request : {1, 3, 4, 6, 7, 11, 21, 26}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(_povpIsam(std::int16_t(request), &h, nullptr, &len, key, 0), POVFS_NOT_OPEN);
    }
    ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), 0);
    // Once the file is open these codes are bad requests. 0x400 has low byte 0, so it fails like
    // 0.
    for (int request : {0, 8, 9, 10, 16, 20, 27, 255, 0x400}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(_povpIsam(std::int16_t(request), &h, nullptr, &len, key, 0), POVFS_BAD_REQUEST);
    }
    // Only the low byte selects the request.
    EXPECT_EQ(write(h, "AAAArecord", 0, nullptr, 0x7F00 | POVFS_ISAM_WRITE), 0);
    EXPECT_EQ(read(h, 0x0100 | POVFS_ISAM_READ_FIRST).record, "AAAArecord");
    std::vector<std::uint8_t> raw(sizeof(FileAttributes) + 8, 0);
    // 23 and 31 are refused as too small with out of memory. 32 is accepted.
    len = 23;
    EXPECT_EQ(_povpIsam(POVFS_ISAM_GET_ATTRIBUTES, &h, raw.data(), &len, key, 0),
              POVFS_OUT_OF_MEMORY);
    len = 31;
    EXPECT_EQ(_povpIsam(POVFS_ISAM_GET_ATTRIBUTES, &h, raw.data(), &len, key, 0),
              POVFS_OUT_OF_MEMORY);
    len = 32;
    // The call does not overwrite the block size byte, so the marker set here must survive it.
    raw[16] = 0x5A;  // block size: left as it was
    EXPECT_EQ(_povpIsam(POVFS_ISAM_GET_ATTRIBUTES, &h, raw.data(), &len, key, 0), 0);
    FileAttributes a;
    std::memcpy(&a, raw.data(), sizeof a);
    EXPECT_EQ(a.recordCount, 1u);
    EXPECT_EQ(a.maxRecordLength, 100u);
    EXPECT_EQ(a.numberOfKeys, 1);
    EXPECT_EQ(raw[16], 0x5A);
    KeyDescription d;
    // The first key's description follows the attributes in the buffer.
    std::memcpy(&d, raw.data() + sizeof a, sizeof d);
    EXPECT_EQ(d.position, 1);
    EXPECT_EQ(d.length, 4);
    ASSERT_EQ(close(h), 0);
    EXPECT_EQ(h, nullptr);
}

}  // namespace
}  // namespace qel::filesys::indexed::testing
