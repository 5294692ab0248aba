/*
 * Wraps a descriptor that holds a whole-file share lock: a shared lock for read-only opens and an
 * exclusive one for writable opens, taken without waiting. Errors come back as the run time's
 * system error codes, converted from errno by systemErrorFromErrno. When fault injection is
 * active, each write, size change, sync, create and remove first asks it whether to go on; it may
 * return an errno, which is converted too, or it may not return. After a sync succeeds, it is told
 * so that it can forget the changes that are now on stable storage.
 */
#include "platform/file.h"

#include "platform/fault_injection.h"
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace qel::platform {

// Converts each errno the run time gives a meaning to, such as EACCES or EWOULDBLOCK, into its
// code. Any other errno is returned unchanged, so ENOENT comes back as ENOENT, except for the
// numbers listed below.
int systemErrorFromErrno(int err) noexcept {
    switch (err) {
        case 0:
            return system_error::kNone;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return system_error::kAccessDenied;
        case EBADF:
            return system_error::kInvalidHandle;
        case ENAMETOOLONG:
            return system_error::kNameTooLong;
        case EWOULDBLOCK:
            return system_error::kSharingViolation;
        // Other errors that share a number with a distinguished one must not pass for it.
        case system_error::kAccessDenied:  // EIO
        case system_error::kInvalidHandle:
        case system_error::kSharingViolation:
        case system_error::kLockViolation:
        case system_error::kNotLocked:
        case system_error::kNameTooLong:
            return system_error::kGeneralFailure;
        default:
            return err;
    }
}

namespace {

int lastError() noexcept {
    return systemErrorFromErrno(errno);
}

// Opens path with flags, refuses anything but a regular file and takes the share lock.
int openLocked(const char* path, int flags, int lockKind, int& fdOut) noexcept {
    // The 0666 mode is used only when O_CREAT creates the file, and the process umask still
    // applies to it.
    int fd = ::open(path, flags | O_CLOEXEC, 0666);
    if (fd < 0) return lastError();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = lastError();
        ::close(fd);
        return err;
    }
    // A directory can be opened read-only, so it is refused here instead of failing later on its
    // first read.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return system_error::kAccessDenied;
    }
    // LOCK_NB makes a lock held by another open file fail at once as kSharingViolation instead of
    // waiting. The descriptor is closed on every failure so that none leaks.
    while (::flock(fd, lockKind | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int err = errno == EWOULDBLOCK ? system_error::kSharingViolation : lastError();
        ::close(fd);
        return err;
    }
    fdOut = fd;
    return 0;
}

}  // namespace

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), writable_(std::exchange(other.writable_, false)) {}

// The self check stops a self-move from closing the descriptor it is about to keep.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        writable_ = std::exchange(other.writable_, false);
    }
    return *this;
}

// Only kReadShared opens read-only with a shared lock, so many readers can hold the file at once.
// Any other access opens read-write, takes the exclusive lock and is writable.
int File::open(const char* path, FileAccess access, File& out) noexcept {
    const bool shared = access == FileAccess::kReadShared;
    int fd = -1;
    int err = openLocked(path, shared ? O_RDONLY : O_RDWR, shared ? LOCK_SH : LOCK_EX, fd);
    if (err != 0) return err;
    out = File(fd, !shared);
    return 0;
}

// The file is cut after the exclusive lock is taken, not with O_TRUNC at open. A file that others
// hold locked is therefore refused unchanged. The cut also goes through truncate, so fault
// injection counts it.
int File::create(const char* path, File& out) noexcept {
    if (fault_injection::active()) [[unlikely]] {
        if (int err = fault_injection::beforeCreate(path); err != 0)
            return systemErrorFromErrno(err);
    }
    int fd = -1;
    int err = openLocked(path, O_RDWR | O_CREAT, LOCK_EX, fd);
    if (err != 0) return err;
    File file(fd, true);
    // On failure `file` closes the descriptor as it goes out of scope, and `out` is left
    // untouched.
    if (int truncErr = file.truncate(0); truncErr != 0) return truncErr;
    out = std::move(file);
    return 0;
}

// O_EXCL makes an existing name fail with EEXIST, which passes through unchanged. O_NOFOLLOW
// refuses a final component that is a symbolic link.
int File::createNew(const char* path, File& out) noexcept {
    if (fault_injection::active()) [[unlikely]] {
        if (int err = fault_injection::beforeCreate(path); err != 0)
            return systemErrorFromErrno(err);
    }
    int fd = -1;
    int err = openLocked(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, LOCK_EX, fd);
    if (err != 0) return err;
    out = File(fd, true);
    return 0;
}

// Returns 0 with got short of the buffer when end of file comes first. For example, 100 bytes
// asked at offset 60 of a 120-byte file give got = 60.
int File::readAt(std::uint64_t offset, std::span<std::byte> buffer, std::size_t& got) noexcept {
    got = 0;
    while (got < buffer.size()) {
        ssize_t n = ::pread(fd_, buffer.data() + got, buffer.size() - got,
                            static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int File::writeAt(std::uint64_t offset, std::span<const std::byte> data) noexcept {
    // A File with no descriptor skips this check, and its pwrite fails with EBADF, which becomes
    // kInvalidHandle.
    if (fd_ >= 0 && !writable_) return system_error::kAccessDenied;
    if (fault_injection::active()) [[unlikely]] {
        if (int err = fault_injection::beforeWrite(fd_, offset, data); err != 0)
            return systemErrorFromErrno(err);
    }
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int File::truncate(std::uint64_t length) noexcept {
    if (fd_ >= 0 && !writable_) return system_error::kAccessDenied;
    if (fault_injection::active()) [[unlikely]] {
        if (int err = fault_injection::beforeTruncate(fd_, length); err != 0)
            return systemErrorFromErrno(err);
    }
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) return lastError();
    }
    return 0;
}

int File::size(std::uint64_t& out) const noexcept {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return lastError();
    out = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

int File::syncData() noexcept {
    if (fault_injection::active()) [[unlikely]] {
        if (int err = fault_injection::beforeSync(fd_); err != 0) return systemErrorFromErrno(err);
    }
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR) return lastError();
    }
    // Runs only after fdatasync has succeeded, so tracked changes are dropped only once they are
    // on stable storage.
    if (fault_injection::active()) [[unlikely]]
        fault_injection::afterSync(fd_);
    return 0;
}

int File::allocate(std::uint64_t length) noexcept {
    if (fd_ >= 0 && !writable_) return system_error::kAccessDenied;
    if (fault_injection::active()) [[unlikely]] {
        // Growing a file is a change of its size, counted and taken back as one.
        std::uint64_t current = 0;
        // Counted only when the size is known and the file really grows; a call that leaves the
        // size as it is does not count.
        if (size(current) == 0 && length > current) {
            if (int err = fault_injection::beforeTruncate(fd_, length); err != 0)
                return systemErrorFromErrno(err);
        }
    }
    int rc;
    // posix_fallocate returns its error number instead of setting errno, so rc itself is retried
    // and converted. It reserves blocks for [0, length) and never shrinks the file.
    while ((rc = ::posix_fallocate(fd_, 0, static_cast<off_t>(length))) == EINTR) {
    }
    return rc == 0 ? 0 : systemErrorFromErrno(rc);
}

int File::remove(const char* path) noexcept {
    if (fault_injection::active()) [[unlikely]] {
        if (int err = fault_injection::beforeRemove(path); err != 0)
            return systemErrorFromErrno(err);
    }
    // A name that is already gone counts as removed, so removing a missing file returns 0.
    if (::unlink(path) != 0 && errno != ENOENT) return lastError();
    return 0;
}

bool File::exists(const char* path) noexcept {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

int File::syncDirectoryOf(const char* path) noexcept {
    if (fault_injection::active()) [[unlikely]] {
        if (int err = fault_injection::beforeSyncDirectory(path); err != 0)
            return systemErrorFromErrno(err);
    }
    const int failure = syncDirectoryEntry(path);
    // syncDirectoryEntry returns a raw errno, and only success tells fault injection that the
    // directory's name changes are on stable storage.
    const int err = failure == 0 ? 0 : systemErrorFromErrno(failure);
    if (err == 0 && fault_injection::active()) [[unlikely]]
        fault_injection::afterSyncDirectory(path);
    return err;
}

int File::close() noexcept {
    // Closing twice gives kInvalidHandle the second time.
    if (fd_ < 0) return system_error::kInvalidHandle;
    int fd = std::exchange(fd_, -1);
    // The descriptor is released even when close reports an error (EINTR included).
    return ::close(fd) == 0 ? 0 : lastError();
}

}  // namespace qel::platform
