/*
 * Tests File and the mapping of errno values to system error numbers. The tests cover reads and
 * writes at offsets, truncation, and closing. They also cover share modes backed by locks, where
 * any number of shared readers may coexist but an exclusive holder excludes everyone else, and the
 * errors that open and create return.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace qel::platform {
namespace {

// The distinguished errors map to fixed numbers: access denied is 5, invalid handle 6, sharing
// violation 32 and name too long 206. ENOENT and ENOSPC keep their own errno numbers.
TEST(SystemErrorFromErrno, MapsToTheWindowsNumbers) {
    const struct {
        int err;
        int expected;
    } cases[] = {
        {0, 0},     {EACCES, 5},         {EPERM, 5},        {EROFS, 5},       {EISDIR, 5},
        {EBADF, 6}, {ENAMETOOLONG, 206}, {EWOULDBLOCK, 32}, {ENOENT, ENOENT}, {ENOSPC, ENOSPC},
    };
    for (const auto& c : cases) EXPECT_EQ(systemErrorFromErrno(c.err), c.expected) << c.err;
}

// errno values whose numbers happen to equal a distinguished system error (EIO is 5,
// access denied) must still come out as a general failure, not as that error.
TEST(SystemErrorFromErrno, OtherErrorsNeverPassForADistinguishedOne) {
    const int distinguished[] = {
        system_error::kAccessDenied,  system_error::kInvalidHandle, system_error::kSharingViolation,
        system_error::kLockViolation, system_error::kNotLocked,     system_error::kNameTooLong,
    };
    // EIO is numerically 5, the same as access denied, yet its mapping must not be 5. Each errno
    // here must map to a nonzero number that is none of the distinguished ones.
    for (int err : {EIO, ENXIO, EPIPE, EDOM, ENOSPC, ENOENT, EFBIG}) {
        const int mapped = systemErrorFromErrno(err);
        EXPECT_NE(mapped, 0) << err;
        for (int d : distinguished) EXPECT_NE(mapped, d) << "errno " << err;
    }
}

// Each test gets a fresh directory from mkdtemp, removed in teardown.
class FileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

std::span<const std::byte> bytesOf(const std::string& s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

TEST_F(FileTest, ReadsAndWritesAtOffsets) {
    File f;
    ASSERT_EQ(File::create(path("a").c_str(), f), 0);
    ASSERT_EQ(f.writeAt(0, bytesOf("hello world")), 0);
    // The write at offset 6 replaces "world" inside the existing bytes without changing the file's
    // length.
    ASSERT_EQ(f.writeAt(6, bytesOf("there")), 0);
    std::byte buf[32];
    std::size_t got = 0;
    ASSERT_EQ(f.readAt(0, buf, got), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "hello there");
    // Reading at an offset past the end succeeds and reads no bytes.
    ASSERT_EQ(f.readAt(100, buf, got), 0);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(f.truncate(5), 0);
    std::uint64_t size = 0;
    ASSERT_EQ(f.size(size), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(f.close(), 0);
    EXPECT_FALSE(f.isOpen());
    // After a close the handle is invalid, so a second close or a read reports an invalid handle.
    EXPECT_EQ(f.close(), system_error::kInvalidHandle);
    EXPECT_EQ(f.readAt(0, buf, got), system_error::kInvalidHandle);
}

TEST_F(FileTest, ShareModesFollowTheLocks) {
    File writer;
    ASSERT_EQ(File::create(path("a").c_str(), writer), 0);
    ASSERT_EQ(writer.writeAt(0, bytesOf("data")), 0);
    // A file made by create is held exclusively, so neither a shared open nor another create may
    // take it.
    File other;
    EXPECT_EQ(File::open(path("a").c_str(), FileAccess::kReadShared, other),
              system_error::kSharingViolation);
    EXPECT_EQ(File::create(path("a").c_str(), other), system_error::kSharingViolation);
    std::uint64_t size = 0;
    ASSERT_EQ(writer.size(size), 0);
    EXPECT_EQ(size, 4u) << "a refused create must not empty the file";
    ASSERT_EQ(writer.close(), 0);

    File r1, r2, rw;
    // Two shared readers can hold the file together, but an exclusive open is refused while either
    // is held.
    ASSERT_EQ(File::open(path("a").c_str(), FileAccess::kReadShared, r1), 0);
    ASSERT_EQ(File::open(path("a").c_str(), FileAccess::kReadShared, r2), 0);
    EXPECT_EQ(File::open(path("a").c_str(), FileAccess::kReadWriteExclusive, rw),
              system_error::kSharingViolation);
    // A file opened for shared reading may not change the file, so both write and truncate report
    // access denied.
    EXPECT_EQ(r1.writeAt(0, bytesOf("x")), system_error::kAccessDenied);
    EXPECT_EQ(r1.truncate(0), system_error::kAccessDenied);
    r1 = File();  // moving an empty file in closes the old one
    r2 = File();
    EXPECT_EQ(File::open(path("a").c_str(), FileAccess::kReadWriteExclusive, rw), 0);
}

TEST_F(FileTest, OpenErrors) {
    File f;
    EXPECT_EQ(File::open(path("missing").c_str(), FileAccess::kReadShared, f),
              system_error::kFileNotFound);
    // A directory is refused with access denied in every mode, not reported as a missing file.
    EXPECT_EQ(File::open(dir_.c_str(), FileAccess::kReadShared, f), system_error::kAccessDenied);
    EXPECT_EQ(File::open(dir_.c_str(), FileAccess::kReadWriteExclusive, f),
              system_error::kAccessDenied);
    EXPECT_EQ(File::create(dir_.c_str(), f), system_error::kAccessDenied);
    // A final name of 300 characters exceeds the length allowed for one path component, so the
    // open fails with name too long rather than file not found.
    const std::string longName = path("") + std::string(300, 'x');
    EXPECT_EQ(File::open(longName.c_str(), FileAccess::kReadShared, f), system_error::kNameTooLong);
    EXPECT_FALSE(f.isOpen());
}

}  // namespace
}  // namespace qel::platform
