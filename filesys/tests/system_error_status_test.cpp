/*
 * Checks, row by row, that each system error number maps to the status expected for sequential
 * files and the status expected for indexed files. Most rows agree in both columns, but 158 is an
 * I/O error for sequential files and success for indexed ones, and 206 is a too-long name only for
 * sequential files. Unlisted numbers such as 2 and 28 fall to an I/O error in both.
 */
#include "system_error_status.h"

#include <gtest/gtest.h>
#include <povroqfs.h>

#include "indexed/isam_status.h"
#include "sequential/sequential_status.h"

namespace qel::filesys {
namespace {

// The two columns of the table, through the functions each organisation calls.
TEST(StatusFromSystemError, FollowsEachOrganisationsColumn) {
    const struct {
        int systemError;
        std::int16_t sequential;
        int indexed;
    } cases[] = {
        {0, POVFS_OK, POVFS_OK},
        {5, POVFS_ACCESS_DENIED, POVFS_ACCESS_DENIED},
        {6, POVFS_NOT_OPEN, POVFS_NOT_OPEN},
        {32, POVFS_SHARING_VIOLATION, POVFS_SHARING_VIOLATION},
        {33, POVFS_LOCK_VIOLATION, POVFS_LOCK_VIOLATION},
        {158, POVFS_IO_ERROR, POVFS_OK},
        {206, POVFS_NAME_TOO_LONG, POVFS_IO_ERROR},
        {2, POVFS_IO_ERROR, POVFS_IO_ERROR},
        {28, POVFS_IO_ERROR, POVFS_IO_ERROR},
    };
    for (const auto& c : cases) {
        // Streaming the error number into each expectation names the row that failed.
        EXPECT_EQ(sequentialStatusFromSystemError(c.systemError), c.sequential) << c.systemError;
        EXPECT_EQ(indexed::statusFromSystemError(c.systemError), c.indexed) << c.systemError;
    }
}

}  // namespace
}  // namespace qel::filesys
