/*
 * Keeps a read-only shared memory mapping of a whole open file and unmaps it on reset,
 * reassignment or destruction. Ownership moves with the object, and a moved-from mapping is left
 * empty, so only one object unmaps a given region. map drops any earlier mapping before trying the
 * new one, so a failure leaves the object empty.
 */
#include "platform/file_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/file.h"

namespace qel::platform {

ReadOnlyMapping::~ReadOnlyMapping() {
    reset();
}

ReadOnlyMapping::ReadOnlyMapping(ReadOnlyMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ReadOnlyMapping& ReadOnlyMapping::operator=(ReadOnlyMapping&& other) noexcept {
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

int ReadOnlyMapping::map(int descriptor) noexcept {
    reset();
    struct stat st {};
    if (::fstat(descriptor, &st) != 0) return systemErrorFromErrno(errno);
    if (st.st_size <= 0) return 0;  // nothing to map: reads go to the file
    void* p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, descriptor, 0);
    if (p == MAP_FAILED) return systemErrorFromErrno(errno);
    data_ = static_cast<const std::uint8_t*>(p);
    size_ = std::size_t(st.st_size);
    return 0;
}

void ReadOnlyMapping::reset() noexcept {
    // munmap needs the same length that was passed to mmap, which size_ keeps.
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace qel::platform
