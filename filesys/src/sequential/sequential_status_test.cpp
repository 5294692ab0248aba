/*
 * Checks the sequential mapping case by case: zero, each error with its own status, and two
 * unlisted errors that fall to the I/O error status.
 */
#include "sequential/sequential_status.h"

#include <gtest/gtest.h>
#include <povroqfs.h>

namespace qel::filesys {
namespace {

TEST(SequentialStatusFromSystemError, FollowsTheSequentialColumn) {
    const struct {
        int systemError;
        std::int16_t status;
    } cases[] = {
        {0, POVFS_OK},
        {5, POVFS_ACCESS_DENIED},
        {6, POVFS_NOT_OPEN},
        {32, POVFS_SHARING_VIOLATION},
        {33, POVFS_LOCK_VIOLATION},
        {158, POVFS_IO_ERROR},
        {206, POVFS_NAME_TOO_LONG},
        {2, POVFS_IO_ERROR},
        {28, POVFS_IO_ERROR},
    };
    for (const auto& c : cases) {
        // The streamed error number names the failing case in the test output.
        EXPECT_EQ(sequentialStatusFromSystemError(c.systemError), c.status) << c.systemError;
    }
}

}  // namespace
}  // namespace qel::filesys
