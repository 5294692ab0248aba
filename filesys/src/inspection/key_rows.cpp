/*
 * Fills one flat buffer with fixed-width rows and sorts small handles, first by each row's leading
 * 8 bytes and then by the rest, so the sorted rows can be searched by prefix.
 */
#include "inspection/key_rows.h"

#include <algorithm>

namespace qel::filesys::inspection {

namespace {

std::uint64_t headOf(const std::uint8_t* row, std::uint32_t width) {
    std::uint64_t head = 0;
    // The head is big-endian and zero past the width: a 3-byte row 01 02 03 gives
    // 0x0102030000000000.
    for (std::uint32_t i = 0; i < 8; ++i) head = head << 8 | (i < width ? row[i] : 0);
    return head;
}

}  // namespace

void KeyRows::add(const std::uint8_t* first, std::uint32_t firstLength, const std::uint8_t* second,
                  std::uint32_t secondLength, std::uint32_t tag) {
    const std::size_t at = bytes_.size();
    // The row is zero-filled first, so a row shorter than the width ends in zeros, while bytes
    // beyond the width are cut off.
    bytes_.resize(at + width_, 0);
    std::memcpy(bytes_.data() + at, first, std::min(firstLength, width_));
    if (firstLength < width_)
        std::memcpy(bytes_.data() + at + firstLength, second,
                    std::min(secondLength, width_ - firstLength));
    sorted_.push_back({headOf(bytes_.data() + at, width_), std::uint32_t(tags_.size())});
    tags_.push_back(tag);
}

void KeyRows::sort() {
    const std::uint8_t* base = bytes_.data();
    const std::uint32_t width = width_;
    std::sort(sorted_.begin(), sorted_.end(), [base, width](const Handle& a, const Handle& b) {
        if (a.head != b.head) return a.head < b.head;
        // A row of up to 8 bytes lies wholly in its head, so equal heads mean equal rows.
        if (width <= 8) return false;
        return std::memcmp(base + std::size_t(a.row) * width + 8,
                           base + std::size_t(b.row) * width + 8, width - 8) < 0;
    });
}

std::size_t KeyRows::lowerBound(const std::uint8_t* prefix, std::uint32_t length) const {
    std::size_t lo = 0, hi = size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        // Compares at most the width, and gives a valid answer only after sort().
        if (std::memcmp(row(mid), prefix, std::min(length, width_)) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace qel::filesys::inspection
