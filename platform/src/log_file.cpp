/*
 * Appends bytes to a file that each call opens, creating it if absent, and closes again, so no
 * descriptor stays open between writes.
 */
#include "platform/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "write_all.h"

namespace qel::platform {

int LogFile::append(std::span<const std::byte> bytes) const noexcept {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return systemErrorFromErrno(errno);
    int err = systemErrorFromErrno(detail::writeAll(fd, bytes));  // EIO: a general failure
    // A write error outranks a later close error.
    if (::close(fd) != 0 && err == 0) err = systemErrorFromErrno(errno);
    return err;
}

}  // namespace qel::platform
