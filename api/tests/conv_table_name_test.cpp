/*
 * Checks getConvTableName against two variables. A non-empty XRARCVT is used, cut to eight
 * characters, and the result is its length plus one. Otherwise the name is TUQCN plus the first
 * three characters of XRARNLS, or ENU when that is unset or empty, and the result is 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "qel40api.h"
#include "test_support.h"

namespace {

using qel::test::ScopedEnv;

TEST(GetConvTableName, FromXrarcvtOrBuiltFromTheLanguage) {
    struct Case {
        std::optional<std::string> table, language;
        std::string name;
        uint32_t result;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "TUQCNENU", 0},
        {"TUQS0420", std::nullopt, "TUQS0420", 9},
        {"", "DEU", "TUQCNDEU", 0},
        {"ab", "DEU", "ab", 3},
        {std::nullopt, "", "TUQCNENU", 0},
        {"TOOLONGNAME", std::nullopt, "TOOLONGN", 9},
        {std::nullopt, "DEUTSCH", "TUQCNDEU", 0},
    };
    for (const auto& c : cases) {
        ScopedEnv table("XRARCVT", c.table);
        ScopedEnv language("XRARNLS", c.language);
        char name[10];
        std::memset(name, '#', sizeof name);
        EXPECT_EQ(getConvTableName(name), c.result) << c.name;
        EXPECT_EQ(std::string(name), c.name);
        EXPECT_EQ(name[9], '#');  // the nine characters callers pass are never passed
    }
}

}  // namespace
