/*
 * Reads and writes whole files with plain system calls. The byte-vector reader sizes its buffer
 * from fstat, accepts only regular files and returns an error code, while the string reader reads
 * fixed chunks until end of file and returns the system's error text; the writer creates or
 * truncates the file and also reports text. On any failure the readers leave their output empty.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.h"
#include "write_all.h"

namespace qel::platform {

namespace {

// The system's text for errno value `err`.
std::string reasonText(int err) {
    char buffer[256];
    return ::strerror_r(err, buffer, sizeof buffer);  // the GNU form returns the text
}

}  // namespace

int readWholeFile(const char* path, std::vector<unsigned char>& out, ReadFor mode) {
    out.clear();
    // Opening for update needs write permission even though only reading is done, so an unwritable
    // file fails here.
    const int fd = ::open(path, (mode == ReadFor::kUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return systemErrorFromErrno(errno);
    struct stat info {};
    int err = 0;
    if (::fstat(fd, &info) != 0) {
        err = systemErrorFromErrno(errno);
    } else if (!S_ISREG(info.st_mode)) {
        // A directory or device is refused with an access error instead of being read.
        err = system_error::kAccessDenied;
    } else {
        // The size comes from fstat, so a file that grows afterwards is read only up to that size.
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
        // On a short read, e.g. a 100-byte file that shrank to 60, the vector ends at 60 bytes.
        out.resize(err ? 0 : done);
    }
    ::close(fd);
    return err;
}

bool readWholeFile(const char* path, std::string& out, std::string& reason) {
    out.clear();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = reasonText(errno);
        return false;
    }
    char buffer[8192];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;  // a directory fails here with "Is a directory"
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (err == 0) return true;
    out.clear();
    reason = reasonText(err);
    return false;
}

bool writeWholeFile(const char* path, std::span<const std::byte> bytes, std::string& reason) {
    // An existing file is truncated at open, so a failed write leaves it shorter than before.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = reasonText(errno);
        return false;
    }
    int err = detail::writeAll(fd, bytes);
    // A full disk may show only when the file is closed.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) return true;
    reason = reasonText(err);
    return false;
}

}  // namespace qel::platform
