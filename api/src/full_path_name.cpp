// CMGetFullPathName: the full path of a file found along the run time's search path.
#include <cstring>

#include "platform/export.h"
#include "platform/file_search.h"
#include "qel40api.h"

namespace {
// The size of the caller's buffer; a path that does not fit with its NUL counts as
// not found, so callers never get a cut path.
constexpr std::size_t kFullPathBufferSize = 256;
}  // namespace

extern "C" QEL_EXPORT int32_t CMGetFullPathName(const char* fileName, char* buffer) {
    if (fileName == nullptr || buffer == nullptr) return 0;
    try {
        const auto found = qel::platform::searchFile(fileName);
        if (!found || found->size() >= kFullPathBufferSize) return 0;
        std::memcpy(buffer, found->c_str(), found->size() + 1);
        return 1;
    } catch (...) {
        return 0;
    }
}
