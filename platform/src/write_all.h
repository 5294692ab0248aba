// Writing a whole buffer to an open descriptor, continuing short writes. Internal to the
// platform layer.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <span>

namespace qel::platform::detail {

// Returns 0, or the errno of the failed write (EIO when a write took no bytes).
inline int writeAll(int fd, std::span<const std::byte> bytes) noexcept {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace qel::platform::detail
