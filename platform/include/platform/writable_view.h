// A read-write view of the first bytes of an open file, mapped shared: a store into it is in
// the file (the kernel's page cache) at once, without a system call, so a killed process
// loses none of them; File::syncData puts them on stable storage. The caller maps only
// bytes that File::allocate has given blocks, so that no store can meet a full disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qel::platform {

class WritableView {
  public:
    WritableView() = default;
    ~WritableView();
    WritableView(const WritableView&) = delete;
    WritableView& operator=(const WritableView&) = delete;

    // Maps the first `length` bytes of the file open for writing on `descriptor`,
    // replacing the previous view. Returns 0 or a system error; on error the view is empty.
    int map(int descriptor, std::uint64_t length) noexcept;
    void reset() noexcept;

    std::span<std::byte> bytes() const noexcept { return {data_, size_}; }
    std::size_t size() const noexcept { return size_; }

  private:
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace qel::platform
