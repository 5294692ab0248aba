#include "platform/file_attributes.h"

#include <sys/stat.h>

namespace qel::platform {

std::optional<FileAttributes> fileAttributes(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileAttributes{static_cast<std::uint64_t>(status.st_size), status.st_mtime};
}

std::optional<std::tm> localTimeIfConvertible(std::time_t when) {
    std::tm result{};
    if (::localtime_r(&when, &result) == nullptr) return std::nullopt;
    return result;
}

}  // namespace qel::platform
