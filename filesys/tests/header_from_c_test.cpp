/*
 * Checks that the C wrapper reaches the entry point: request 0 is refused, and reading before any
 * open reports not open.
 */
#include <gtest/gtest.h>
#include <povroqfs.h>

extern "C" int16_t sequentialRequestFromC(int16_t request);

namespace {

TEST(HeaderFromC, EntryPointIsCallableFromC) {
    EXPECT_EQ(sequentialRequestFromC(0), POVFS_BAD_REQUEST);
    EXPECT_EQ(sequentialRequestFromC(POVFS_SEQ_READ_NEXT), POVFS_NOT_OPEN);
}

}  // namespace
