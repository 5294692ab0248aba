#include "indexed/address_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace qel::filesys::indexed {
namespace {

// Random inserts and erasures, with keys crowded into few home slots (multiples of a page
// size, as page addresses are) and spread over the whole range, against an ordered map.
TEST(AddressTable, AgreesWithAMapOverRandomInsertsAndErasures) {
    for (const std::uint32_t step : {4096u, 1u, 0x10000u}) {
        SCOPED_TRACE(step);
        std::mt19937 rng(step);
        AddressTable<int> table;
        std::map<std::uint32_t, int> model;
        for (int op = 0; op < 40000; ++op) {
            const std::uint32_t key = (rng() % 3000) * step + (step == 1 ? rng() : 0);
            if (rng() % 3 != 0 && !model.count(key)) {
                table.insert(key, op);
                model[key] = op;
            } else {
                table.erase(key);
                model.erase(key);
            }
            if (op % 997 == 0) {
                ASSERT_EQ(table.size(), model.size());
                for (const auto& [k, v] : model) {
                    const int* found = table.find(k);
                    ASSERT_NE(found, nullptr) << k;
                    ASSERT_EQ(*found, v);
                }
            }
            const std::uint32_t probe = (rng() % 3000) * step;
            const int* found = table.find(probe);
            ASSERT_EQ(found != nullptr, model.count(probe) == 1) << probe;
        }
        table.clear();
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(table.find(step), nullptr);
    }
}

}  // namespace
}  // namespace qel::filesys::indexed
