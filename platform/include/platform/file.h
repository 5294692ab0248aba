// The file seam: every open, read, write and size change of a data file goes through
// here. Files are plain POSIX descriptors accessed at explicit offsets (pread/pwrite);
// the share modes of the run time are whole-file flock locks taken at open:
//   - input opens take a shared lock, so any number of readers may open a file;
//   - every other open and every create take an exclusive lock.
// Both are non-blocking: a conflict fails at once with the sharing violation.
// Failures are reported as the Windows system error numbers the file status tables
// are written against (see systemErrorFromErrno).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qel::platform {

// Windows system error numbers that the file status tables distinguish.
namespace system_error {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kGeneralFailure = 31;
inline constexpr int kSharingViolation = 32;
inline constexpr int kLockViolation = 33;
inline constexpr int kNotLocked = 158;
inline constexpr int kNameTooLong = 206;
}  // namespace system_error

// EACCES/EPERM/EROFS/EISDIR -> 5, EBADF -> 6, ENAMETOOLONG -> 206, EWOULDBLOCK (a lock
// held by another open) -> 32; any other errno is returned as it is, which the status
// tables treat as "any other error", except those whose number equals one of the errors
// above (EIO is 5, ENXIO 6, EPIPE 32, EDOM 33): they become the general failure (31).
int systemErrorFromErrno(int err) noexcept;

enum class FileAccess {
    kReadShared,          // input: read only, other readers allowed
    kReadWriteExclusive,  // input-output, extend, create: read and write, nobody else
};

// An open data file. Move-only; the destructor closes a file still open.
class File {
  public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing regular file (never creates one). Returns 0 or a system error;
    // a directory is refused with access denied, as the original platform does.
    static int open(const char* path, FileAccess access, File& out) noexcept;
    // Creates the file, or empties an existing one once its exclusive lock is held,
    // so that a create never truncates a file somebody else has open.
    static int create(const char* path, File& out) noexcept;
    // Creates a file that must not exist yet (a symbolic link in its place is refused too),
    // with the exclusive lock.
    static int createNew(const char* path, File& out) noexcept;

    bool isOpen() const noexcept { return fd_ >= 0; }
    int descriptor() const noexcept { return fd_; }

    // Reads up to buffer.size() bytes at offset; `got` is less only at end of file.
    int readAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& got) noexcept;
    // Writes all of data at offset. A file opened for input refuses with access denied.
    int writeAt(std::uint64_t offset, std::span<const std::byte> data) noexcept;
    // Sets the file's end at `length`.
    int truncate(std::uint64_t length) noexcept;
    int size(std::uint64_t& out) const noexcept;
    // Puts the file's data (and its size) on stable storage: fdatasync.
    int syncData() noexcept;
    // Makes the file at least `length` bytes long with its blocks allocated, so that later
    // writes inside cannot fail for want of space (a full disk fails here instead).
    int allocate(std::uint64_t length) noexcept;
    // Releases the lock and the descriptor. On failure the descriptor is gone all the
    // same (POSIX close never leaves it open), and the error is returned.
    int close() noexcept;

    // Removes a file by name; a name that does not exist is not an error.
    static int remove(const char* path) noexcept;
    // Whether a name exists (any kind of file).
    static bool exists(const char* path) noexcept;
    // Puts the directory entry of `path` (its creation or removal) on stable storage:
    // fsync of the directory that holds it.
    static int syncDirectoryOf(const char* path) noexcept;

  private:
    File(int fd, bool writable) noexcept : fd_(fd), writable_(writable) {}
    int fd_ = -1;
    bool writable_ = false;
};

}  // namespace qel::platform
