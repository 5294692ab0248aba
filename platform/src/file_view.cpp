#include "platform/file_view.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file.h"

namespace qel::platform {

namespace {

// Address space is cheap on a 64-bit machine: enough for the largest indexed file, whose
// addresses are 32 bits, so that its view never moves.
constexpr std::uint64_t kReservation = std::uint64_t(1) << 32;

std::uint64_t systemPageSize() noexcept {
    static const std::uint64_t size = std::uint64_t(::sysconf(_SC_PAGESIZE));
    return size;
}

std::uint64_t roundUpToPage(std::uint64_t n) noexcept {
    const std::uint64_t page = systemPageSize();
    return (n + page - 1) / page * page;
}

}  // namespace

FileView::~FileView() {
    reset();
}

void FileView::reset() noexcept {
    if (data_ != nullptr) ::munmap(const_cast<std::byte*>(data_), reserved_);
    data_ = nullptr;
    size_ = 0;
    reserved_ = 0;
    shown_ = {};
}

int FileView::map(int descriptor, std::uint64_t length) noexcept {
    struct stat st {};
    if (::fstat(descriptor, &st) != 0) {
        const int err = systemErrorFromErrno(errno);
        reset();
        return err;
    }
    const std::uint64_t wanted = std::min<std::uint64_t>(length, std::uint64_t(st.st_size));
    const Identity file{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    if (data_ != nullptr && file == shown_) {
        if (wanted == size_) return 0;
        if (wanted > size_ && roundUpToPage(wanted) <= reserved_)
            return growInPlace(descriptor, wanted);
    }
    if (int err = mapAfresh(descriptor, wanted)) return err;
    if (data_ != nullptr) shown_ = file;
    return 0;
}

int FileView::mapAfresh(int descriptor, std::uint64_t length) noexcept {
    reset();
    if (length == 0) return 0;
    // Reserve inaccessible address space first, then lay the file over its start.
    const std::uint64_t reserve = roundUpToPage(std::max(length, kReservation));
    void* base =
        ::mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return systemErrorFromErrno(errno);
    void* p = ::mmap(base, length, PROT_READ, MAP_SHARED | MAP_FIXED, descriptor, 0);
    if (p == MAP_FAILED) {
        const int err = systemErrorFromErrno(errno);
        ::munmap(base, reserve);
        return err;
    }
    data_ = static_cast<const std::byte*>(base);
    size_ = length;
    reserved_ = reserve;
    return 0;
}

int FileView::growInPlace(int descriptor, std::uint64_t length) noexcept {
    // The page that held the old end is mapped again whole, with the part the file gained.
    const std::uint64_t from = size_ / systemPageSize() * systemPageSize();
    auto* at = const_cast<std::byte*>(data_) + from;
    void* p = ::mmap(at, length - from, PROT_READ, MAP_SHARED | MAP_FIXED, descriptor,
                     off_t(from));
    if (p == MAP_FAILED) {
        // MAP_FIXED may have dropped what was there: nothing of the view is trusted.
        const int err = systemErrorFromErrno(errno);
        reset();
        return err;
    }
    size_ = length;
    return 0;
}

}  // namespace qel::platform
