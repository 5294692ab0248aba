/*
 * Copies the owner and group of one file onto another and flushes to disk either a file's contents
 * or the directory that holds its entry. Each function returns 0 or an errno value instead of
 * throwing.
 */
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace qel::platform {

namespace {

int syncOpened(const char* path, int flags) noexcept {
    const int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    // fsync is retried only when a signal interrupted it; any other failure ends the loop and is
    // returned after the descriptor is closed.
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
    }
    ::close(fd);
    return err;
}

}  // namespace

int copyFileOwner(const char* model, const char* path) noexcept {
    struct stat wanted {};
    struct stat current {};
    if (::stat(model, &wanted) != 0 || ::stat(path, &current) != 0) return errno;
    // chown is skipped when both ids already match, so no privilege is needed in that case.
    if (wanted.st_uid == current.st_uid && wanted.st_gid == current.st_gid) return 0;
    return ::chown(path, wanted.st_uid, wanted.st_gid) == 0 ? 0 : errno;
}

int syncFileContents(const char* path) noexcept {
    return syncOpened(path, O_RDONLY);
}

int syncDirectoryEntry(const char* path) noexcept {
    std::string directory;
    try {
        directory = std::filesystem::path(path).parent_path().string();
    } catch (...) {
        return ENOMEM;
    }
    // A bare name such as "a.txt" has an empty parent, so the current directory is synced instead.
    return syncOpened(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
}

}  // namespace qel::platform
