// A read-only view of an open file in memory, for files that do not change while they are
// open (an input open holds the shared lock, which every writer's exclusive lock excludes).
// Reads through the view cost no system call. Move-only; the destructor unmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qel::platform {

class ReadOnlyMapping {
  public:
    ReadOnlyMapping() = default;
    ~ReadOnlyMapping();
    ReadOnlyMapping(ReadOnlyMapping&& other) noexcept;
    ReadOnlyMapping& operator=(ReadOnlyMapping&& other) noexcept;
    ReadOnlyMapping(const ReadOnlyMapping&) = delete;
    ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;

    // Maps the file's current length. 0, or a system error (the view then stays empty).
    int map(int descriptor) noexcept;
    void reset() noexcept;
    std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace qel::platform
