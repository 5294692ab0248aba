/*
 * Reads a path's size and last-modification time with stat, giving no value when stat fails for
 * any reason.
 */
#include "platform/file_attributes.h"

#include <sys/stat.h>

namespace qel::platform {

std::optional<FileAttributes> fileAttributes(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileAttributes{static_cast<std::uint64_t>(status.st_size), status.st_mtime};
}

}  // namespace qel::platform
