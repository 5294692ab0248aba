#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"

namespace qel::platform {

int readWholeFile(const char* path, std::vector<unsigned char>& out, ReadFor mode) {
    out.clear();
    const int fd = ::open(path, (mode == ReadFor::kUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return systemErrorFromErrno(errno);
    struct stat info {};
    int err = 0;
    if (::fstat(fd, &info) != 0) {
        err = systemErrorFromErrno(errno);
    } else if (!S_ISREG(info.st_mode)) {
        err = system_error::kAccessDenied;
    } else {
        out.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                err = systemErrorFromErrno(errno);
                break;
            }
            if (n == 0) break;  // the file shrank while being read
            done += static_cast<std::size_t>(n);
        }
        out.resize(err ? 0 : done);
    }
    ::close(fd);
    return err;
}

int appendToFile(const char* path, std::span<const std::byte> bytes) noexcept {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return systemErrorFromErrno(errno);
    int err = 0;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? systemErrorFromErrno(errno) : system_error::kGeneralFailure;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && err == 0) err = systemErrorFromErrno(errno);
    return err;
}

}  // namespace qel::platform
