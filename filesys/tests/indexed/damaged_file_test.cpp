// Copies of a valid indexed file with random bytes changed: every request may fail with any
// status, but none may crash, loop without end, or touch memory outside its buffers (the
// test suite runs under the address sanitizer).
#include "indexed/indexed_format.h"
#include "indexed/isam_test_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace qel::filesys::indexed::testing {
namespace {

class DamagedFileTest : public IsamTest {
  protected:
    std::vector<std::uint8_t> slurp(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void spit(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // A file with a primary key, an alternate key with duplicates, one without, and a
    // numeric one; records of varying length; some deleted and rewritten so that free
    // slots, slack and several index levels exist.
    void buildValidFile(int records) {
        ASSERT_EQ(create("valid", 24, 120,
                         {{1, 8}, {9, 3, true}, {12, 6}, {18, 4, false, POVFS_KEY_TYPE_UINT32}}),
                  0);
        void* h = nullptr;
        ASSERT_EQ(open("valid", POVFS_OPEN_INPUT_OUTPUT, h), 0);
        std::mt19937 rng(11);
        for (int i = 0; i < records; ++i) {
            ASSERT_EQ(write(h, record(i, rng)) % 12, 0) << i;
        }
        for (int i = 0; i < records; i += 7) {
            ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, primary(i), 0).status, 0);
            ASSERT_EQ(erase(h), 0);
        }
        for (int i = 1; i < records; i += 5) {
            if (i % 7 == 0) continue;
            ASSERT_EQ(read(h, POVFS_ISAM_READ_EQUAL, 0, primary(i), 0).status, 0);
            ASSERT_EQ(rewrite(h, record(i, rng)) % 12, 0) << i;
        }
        ASSERT_EQ(close(h), 0);
    }
    static std::string primary(int i) {
        char text[16];
        std::snprintf(text, sizeof text, "P%07d", i * 7919 % 100000);
        return text;
    }
    static std::string record(int i, std::mt19937& rng) {
        char text[32];
        std::snprintf(text, sizeof text, "%sD%02dU%05d", primary(i).c_str(), int(rng() % 40), i);
        std::string r(text);
        const std::uint32_t number = std::uint32_t(i) * 2654435761u;
        r.append(reinterpret_cast<const char*>(&number), 4);
        r.append(rng() % 98, char('a' + i % 26));
        return r;
    }

    // Every read in one key order: returns the number of successful steps, bounded.
    static int scan(void*& h, int key, int first, int step, int bound) {
        int n = 0;
        int st = read(h, first, key).status;
        while ((st == 0 || st == POVFS_DUPLICATE_ALTERNATE) && n < bound) {
            ++n;
            st = read(h, step, key, {}, n % 3 == 0 ? 7 : 256).status;
        }
        return n;
    }
};

TEST_F(DamagedFileTest, ChangedBytesEndInStatusesNotInCrashesOrEndlessWalks) {
    const int records = 600;
    buildValidFile(records);
    const std::vector<std::uint8_t> valid = slurp("valid");
    IsamHeaderFixed header;
    std::memcpy(&header, valid.data(), sizeof header);
    ASSERT_GT(valid.size(), header.headerLength + 10 * header.pageSize);

    std::mt19937 rng(20261213);
    const int copies = 400;
    int opened = 0;
    ::testing::internal::CaptureStdout();  // internal error messages
    for (int copy = 0; copy < copies; ++copy) {
        SCOPED_TRACE("copy " + std::to_string(copy));
        std::vector<std::uint8_t> bytes = valid;
        const int changes = 1 + int(rng() % 6);
        for (int c = 0; c < changes; ++c) {
            // A third of the changes hit the header, the rest pages and record slots.
            const std::size_t at =
                rng() % 3 == 0 ? rng() % header.headerLength
                               : header.headerLength + rng() % (bytes.size() - header.headerLength);
            bytes[at] = rng() % 4 == 0 ? std::uint8_t(bytes[at] ^ (1u << (rng() % 8)))
                                       : std::uint8_t(rng());
        }
        spit("copy", bytes);
        void* h = nullptr;
        const std::uint8_t mode = copy % 2 ? POVFS_OPEN_INPUT : POVFS_OPEN_INPUT_OUTPUT;
        if (open("copy", mode, h) != 0) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ++opened;
        const int bound = 4 * records;
        for (int key = 0; key < 4; ++key) {
            EXPECT_LT(scan(h, key, POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT, bound), bound);
            EXPECT_LT(scan(h, key, POVFS_ISAM_READ_LAST, POVFS_ISAM_READ_PREVIOUS, bound), bound);
        }
        // Reads by key, and changes on the files opened for writing.
        std::mt19937 ops(copy);
        for (int i = 0; i < 60; ++i) {
            const int n = int(ops() % records);
            read(h, POVFS_ISAM_READ_EQUAL + int(ops() % 5), 0, primary(n));
            read(h, POVFS_ISAM_READ_GREATER_EQUAL, 1, "D" + std::to_string(10 + n % 40));
            if (mode == POVFS_OPEN_INPUT_OUTPUT) {
                if (i % 3 == 0) write(h, record(records + copy * 100 + i, ops));
                if (i % 5 == 1) rewrite(h, record(n, ops));
                if (i % 7 == 2) erase(h);
            }
        }
        close(h);
        // What close wrote back opens again or is refused, but never harms.
        if (mode == POVFS_OPEN_INPUT_OUTPUT && open("copy", POVFS_OPEN_INPUT, h) == 0) {
            for (int key = 0; key < 4; ++key)
                EXPECT_LT(scan(h, key, POVFS_ISAM_READ_FIRST, POVFS_ISAM_READ_NEXT, 8 * records),
                          8 * records);
            close(h);
        }
    }
    ::testing::internal::GetCapturedStdout();
    // Most single-byte changes leave a file that still opens.
    EXPECT_GT(opened, copies / 2);
}

}  // namespace
}  // namespace qel::filesys::indexed::testing
