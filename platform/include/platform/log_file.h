// An append-only log file: the API trace, the call dump and the conversion trace. Each
// append opens the file for appending (creating it), writes the bytes and closes it, so
// every line reaches the file system before the caller goes on, no handle stays open
// between calls, and writers that share one file interleave their lines in order.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qel::platform {

class LogFile {
  public:
    explicit LogFile(std::string path) : path_(std::move(path)) {}

    // Appends the bytes. Returns 0 or a system error (writers of logs ignore it).
    int append(std::span<const std::byte> bytes) const noexcept;
    int append(std::string_view text) const noexcept {
        return append(std::as_bytes(std::span(text.data(), text.size())));
    }

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace qel::platform
