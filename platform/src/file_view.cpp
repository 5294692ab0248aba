#include "platform/file_view.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/file.h"

namespace qel::platform {

FileView::~FileView() {
    reset();
}

void FileView::reset() noexcept {
    if (data_ != nullptr) ::munmap(const_cast<std::byte*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

int FileView::map(int descriptor, std::uint64_t length) noexcept {
    struct stat st {};
    if (::fstat(descriptor, &st) != 0) {
        const int err = systemErrorFromErrno(errno);
        reset();
        return err;
    }
    const std::uint64_t wanted = std::min<std::uint64_t>(length, std::uint64_t(st.st_size));
    if (wanted == size_ && data_ != nullptr) return 0;
    reset();
    if (wanted == 0) return 0;
    void* p = ::mmap(nullptr, wanted, PROT_READ, MAP_SHARED, descriptor, 0);
    if (p == MAP_FAILED) return systemErrorFromErrno(errno);
    data_ = static_cast<const std::byte*>(p);
    size_ = wanted;
    return 0;
}

}  // namespace qel::platform
