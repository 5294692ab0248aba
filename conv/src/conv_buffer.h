// Scratch block for conversions in place. It only grows; its contents are not kept
// across a growth.
#pragma once

#include <cstdint>
#include <memory>

namespace qel::conv {

class ConvBuffer {
  public:
    static constexpr std::uint32_t kInitialCapacity = 2000;

    ConvBuffer()
        : data_(std::make_unique_for_overwrite<unsigned char[]>(kInitialCapacity)),
          capacity_(kInitialCapacity) {}

    // The block, at least `length` bytes long.
    unsigned char* request(std::uint32_t length) {
        if (length > capacity_) {
            data_.reset();  // the old block goes first: its contents are not kept
            data_ = std::make_unique_for_overwrite<unsigned char[]>(length);
            capacity_ = length;
        }
        return data_.get();
    }
    std::uint32_t capacity() const { return capacity_; }

  private:
    std::unique_ptr<unsigned char[]> data_;
    std::uint32_t capacity_;
};

}  // namespace qel::conv
