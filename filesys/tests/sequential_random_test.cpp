// Records of random lengths (0 to 20,000 bytes) across many blocks, some replaced while
// writing and some rewritten while reading, checked against an in-memory copy and
// against the exact bytes the file must hold.
#include <random>

#include "sequential_test_support.h"

namespace qel::filesys::testing {
namespace {

using SequentialRandom = SeqFileTest;

TEST_F(SequentialRandom, MatchesAnInMemoryCopy) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // Short records are frequent, so that many records share a block.
        auto randomLength = [&] { return rng() % 3 == 0 ? rng() % 20001 : rng() % 64; };
        std::vector<Bytes> model;
        std::uint32_t stamp = seed * 100000;

        ASSERT_EQ(create("f"), POVFS_OK);
        void* h = nullptr;
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
        for (int i = 0; i < 300; ++i) {
            const bool replace = !model.empty() && rng() % 6 == 0;
            Bytes record = patternRecord(randomLength(), ++stamp);
            ASSERT_EQ(write(h, record, replace ? POVFS_SEQ_REPLACE : POVFS_SEQ_WRITE), POVFS_OK);
            if (replace) {
                model.back() = std::move(record);
            } else {
                model.push_back(std::move(record));
            }
        }
        ASSERT_EQ(close(h), POVFS_OK);
        ASSERT_EQ(recordBytes("f"), framedRecords(model));

        // Read everything, rewriting about a third of the records.
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT_OUTPUT, h), POVFS_OK);
        for (std::size_t i = 0; i < model.size(); ++i) {
            auto r = read(h, 20000, i == 0 ? POVFS_SEQ_READ_FIRST : POVFS_SEQ_READ_NEXT);
            ASSERT_EQ(r.status, POVFS_OK) << "record " << i;
            ASSERT_EQ(r.data, model[i]) << "record " << i;
            if (rng() % 3 == 0) {
                model[i] = patternRecord(model[i].size(), ++stamp);
                ASSERT_EQ(write(h, model[i], POVFS_SEQ_REWRITE), POVFS_OK) << "record " << i;
            }
        }
        EXPECT_EQ(read(h).status, POVFS_END_OF_FILE);
        ASSERT_EQ(close(h), POVFS_OK);
        ASSERT_EQ(recordBytes("f"), framedRecords(model));

        // Read again with buffers of random sizes.
        ASSERT_EQ(open("f", POVFS_OPEN_INPUT, h), POVFS_OK);
        for (std::size_t i = 0; i < model.size(); ++i) {
            const std::uint32_t capacity = rng() % 2 ? 20000 : rng() % 5000;
            auto r = read(h, capacity);
            ASSERT_EQ(r.status, POVFS_OK) << "record " << i;
            const std::size_t n = std::min<std::size_t>(capacity, model[i].size());
            ASSERT_EQ(r.data, Bytes(model[i].begin(), model[i].begin() + n)) << "record " << i;
        }
        EXPECT_EQ(read(h).status, POVFS_END_OF_FILE);
        ASSERT_EQ(close(h), POVFS_OK);
    }
}

}  // namespace
}  // namespace qel::filesys::testing
