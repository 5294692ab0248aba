// Rows of fixed width (a key followed by what identifies a record) gathered from an index or
// from the records, sorted bytewise, so that the two sides can be compared in one pass
// instead of a tree search per entry. Rows lie in one flat buffer; the sort moves 16-byte
// handles that carry the first 8 bytes of their row.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace qel::filesys::inspection {

class KeyRows {
  public:
    explicit KeyRows(std::uint32_t width) : width_(width) {}

    void reserve(std::size_t rows) {
        bytes_.reserve(rows * width_);
        sorted_.reserve(rows);
        tags_.reserve(rows);
    }
    // A row of `first` (its `firstLength` bytes) then `second`; `tag` is kept with it (a page
    // or a record address).
    void add(const std::uint8_t* first, std::uint32_t firstLength, const std::uint8_t* second,
             std::uint32_t secondLength, std::uint32_t tag);
    void sort();

    std::size_t size() const { return sorted_.size(); }
    std::uint32_t width() const { return width_; }
    // Row i in sorted order (after sort), and its tag.
    const std::uint8_t* row(std::size_t i) const {
        return bytes_.data() + std::size_t(sorted_[i].row) * width_;
    }
    std::uint32_t tag(std::size_t i) const { return tags_[sorted_[i].row]; }
    // Bytewise order of row i of this and row j of `other` (of the same width).
    int compare(std::size_t i, const KeyRows& other, std::size_t j) const {
        return std::memcmp(row(i), other.row(j), width_);
    }
    // The first sorted row whose first `length` bytes are not below `prefix`.
    std::size_t lowerBound(const std::uint8_t* prefix, std::uint32_t length) const;

  private:
    struct Handle {
        std::uint64_t head;  // the row's first 8 bytes, big-endian: their order is bytewise
        std::uint32_t row;
    };

    std::uint32_t width_;
    std::vector<std::uint8_t> bytes_;
    std::vector<Handle> sorted_;
    std::vector<std::uint32_t> tags_;
};

}  // namespace qel::filesys::inspection
