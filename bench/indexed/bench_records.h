// The records the indexed-file benchmarks write: 100 bytes each, a random 8-byte primary
// key at offset 0 (no two alike), a random 8-byte alternate key at offset 8, letters after.
// The same seed gives the same records in every program.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <unordered_set>
#include <vector>

#include "povroqfs.h"

namespace bench_records {

constexpr std::uint32_t kRecordLength = 100;
constexpr std::uint32_t kKeyLength = 8;
constexpr std::uint32_t kAlternateOffset = 8;

using Record = std::array<char, kRecordLength>;

struct Dataset {
    std::vector<Record> records;  // in writing order
    std::vector<int> readOrder;   // a random permutation
    explicit Dataset(int count) {
        std::mt19937_64 rng(20261213);
        std::unordered_set<std::uint64_t> used;
        used.reserve(std::size_t(count));
        records.resize(std::size_t(count));
        for (Record& r : records) {
            std::uint64_t primary;
            do primary = rng();
            while (!used.insert(primary).second);
            const std::uint64_t alternate = rng();
            std::memcpy(r.data(), &primary, kKeyLength);
            std::memcpy(r.data() + kAlternateOffset, &alternate, kKeyLength);
            for (std::size_t i = 16; i < r.size(); ++i)
                r[i] = char('a' + (primary >> (i % 60)) % 26);
        }
        readOrder.resize(std::size_t(count));
        for (int i = 0; i < count; ++i) readOrder[std::size_t(i)] = i;
        std::shuffle(readOrder.begin(), readOrder.end(), rng);
    }
};

// The create record of the indexed file that holds them: fixed-length records, the primary
// key and the alternate key, neither with duplicates.
inline std::vector<std::uint8_t> indexedFileAttributes() {
    std::vector<std::uint8_t> raw(sizeof(FileAttributes) + 2 * sizeof(KeyDescription));
    FileAttributes a{};
    a.minRecordLength = kRecordLength;
    a.maxRecordLength = kRecordLength;
    a.numberOfKeys = 2;
    std::memcpy(raw.data(), &a, sizeof a);
    const KeyDescription keys[2] = {{1, kKeyLength, 0, POVFS_KEY_TYPE_BYTES, 0},
                                    {kAlternateOffset + 1, kKeyLength, 0, POVFS_KEY_TYPE_BYTES, 0}};
    std::memcpy(raw.data() + sizeof a, keys, sizeof keys);
    return raw;
}

}  // namespace bench_records
