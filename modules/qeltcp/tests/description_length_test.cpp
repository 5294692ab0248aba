// How much of a parameter description travels with a call.
#include <gtest/gtest.h>

#include <vector>

#include "description_length.h"

namespace {

using qel::tcp::descriptionLength;
using qel::tcp::InvalidDescriptionCode;

std::variant<std::size_t, InvalidDescriptionCode> lengthOf(std::vector<unsigned char> bytes) {
    return descriptionLength(bytes.data());
}

TEST(DescriptionLength, EndsAtTheEndCodeNotAtAnOperandByteFF) {
    // Size 0x1FF: its operand holds X'FF'; a CHA item of 0xFF bytes; the end code.
    EXPECT_EQ(std::get<std::size_t>(lengthOf(
                  {DESC_PARM_SIZE, 0xFF, 0x01, 0, 0, CHA, 0xFF, 0x00, DESC_END, 0xAA})),
              9u);
    // Wide items (7 bytes), a structure name (19 bytes), a group with its items.
    std::vector<unsigned char> d = {DESC_PARM_SIZE, 40, 0, 0, 0, DESC_STRUCT_NAME};
    d.insert(d.end(), 18, 0xFF);
    d.insert(d.end(), {NUM_AS_FLOAT, 8, 0, 2, 0, 8, 0, DESC_GROUP_FIXED, 2, 0, 3, 0, BIN, 2, 0,
                       PACK, 3, 0, DESC_END});
    EXPECT_EQ(std::get<std::size_t>(lengthOf(d)), d.size());
}

TEST(DescriptionLength, WithoutEndCodeStopsAfterThirtyEntries) {
    std::vector<unsigned char> d = {DESC_PARM_SIZE, 60, 0, 0, 0};
    for (int i = 0; i < 40; ++i) d.insert(d.end(), {CHA, 1, 0});
    // The size code is the first of the thirty.
    EXPECT_EQ(std::get<std::size_t>(lengthOf(d)), 5u + 29 * 3);
}

TEST(DescriptionLength, InvalidCodesAndNestedGroups) {
    auto invalid = lengthOf({DESC_PARM_SIZE, 1, 0, 0, 0, 0x30, DESC_END});
    ASSERT_TRUE(std::holds_alternative<InvalidDescriptionCode>(invalid));
    EXPECT_EQ(std::get<InvalidDescriptionCode>(invalid).code, 0x30);
    auto nested = lengthOf({DESC_PARM_SIZE, 4, 0, 0, 0, DESC_GROUP_FIXED, 1, 0, 2, 0,
                            DESC_GROUP_FIXED, 1, 0, 2, 0, CHA, 1, 0, DESC_END});
    EXPECT_TRUE(std::holds_alternative<InvalidDescriptionCode>(nested));
}

}  // namespace
