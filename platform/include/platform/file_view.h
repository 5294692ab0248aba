// A read-only view of an open file's bytes, mapped shared so that it always shows what
// positioned writes through the same or another descriptor have put there. Readers that
// look at many small pieces of a file (the records of an indexed file) read them here
// without a system call each.
//
// The view covers the file as it was when it was last mapped; it never reaches past the
// file's end at that moment, so touching it cannot fault while the file does not shrink
// (files are only cut by a create, which takes the exclusive lock first).
//
// A view grows in place: the first map reserves address space for 4 GiB (or the file's
// size when larger) and a later map of the same file with a larger length maps only the new
// part behind the old one. The bytes keep their address while the view grows within its
// reservation, so pointers into the view stay good, and pages already touched are not
// faulted in again. Only a shorter view, another file or growth past the reservation maps
// afresh (and may move the bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qel::platform {

class FileView {
  public:
    FileView() = default;
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // Maps the first `length` bytes of the file open on `descriptor` (no more than the
    // file holds now), replacing or growing the previous view. Returns 0 or a system error;
    // on error the view is empty.
    int map(int descriptor, std::uint64_t length) noexcept;
    void reset() noexcept;

    std::span<const std::byte> bytes() const noexcept { return {data_, size_}; }
    std::size_t size() const noexcept { return size_; }

  private:
    int mapAfresh(int descriptor, std::uint64_t length) noexcept;
    int growInPlace(int descriptor, std::uint64_t length) noexcept;

    // Which file the view shows (device and inode: a descriptor number is reused).
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
    };

    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t reserved_ = 0;  // address space held from data_, a multiple of the page size
    Identity shown_;
};

}  // namespace qel::platform
