/*
 * Holds one shared read-write memory mapping of the start of a descriptor's file. map first unmaps
 * any earlier mapping, and reset or destruction unmaps it, so a view never holds two mappings.
 */
#include "platform/writable_view.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/file.h"

namespace qel::platform {

WritableView::~WritableView() {
    reset();
}

void WritableView::reset() noexcept {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

int WritableView::map(int descriptor, std::uint64_t length) noexcept {
    reset();
    // A zero length leaves the view empty and successful, because mmap rejects a zero length.
    if (length == 0) return 0;
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (p == MAP_FAILED) return systemErrorFromErrno(errno);
    data_ = static_cast<std::byte*>(p);
    size_ = length;
    return 0;
}

}  // namespace qel::platform
