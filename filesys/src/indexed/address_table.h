// A small hash table from file addresses to values, for the lookups on the path of every
// page fetch: open addressing with linear probing and a multiplicative hash, no allocation
// per entry, and deletion by shifting back (no tombstones), so that a table that sees
// constant inserts and erasures stays as fast as a fresh one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::filesys::indexed {

template <class Value>
class AddressTable {
  public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    Value* find(std::uint32_t key) {
        if (size_ == 0) return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (!s.used) return nullptr;
            if (s.key == key) return &s.value;
        }
    }
    const Value* find(std::uint32_t key) const {
        return const_cast<AddressTable*>(this)->find(key);
    }

    // Adds a key that is not in the table. May throw std::bad_alloc when it grows.
    void insert(std::uint32_t key, Value value) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        place(key, value);
        ++size_;
    }

    void erase(std::uint32_t key) {
        if (size_ == 0) return;
        std::size_t i = home(key);
        while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask();
        if (!slots_[i].used) return;
        // Shift back the entries after the hole that would no longer be found past it.
        for (std::size_t j = (i + 1) & mask(); slots_[j].used; j = (j + 1) & mask()) {
            const std::size_t k = home(slots_[j].key);
            const bool movable = i <= j ? (k <= i || k > j) : (k <= i && k > j);
            if (movable) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].used = false;
        --size_;
    }

    void clear() {
        slots_.clear();
        size_ = 0;
        bits_ = 0;
    }

  private:
    struct Slot {
        std::uint32_t key = 0;
        bool used = false;
        Value value{};
    };

    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t home(std::uint32_t key) const {
        return std::size_t((key * 0x9E3779B1u) >> (32 - bits_));
    }
    void place(std::uint32_t key, Value value) {
        std::size_t i = home(key);
        while (slots_[i].used) i = (i + 1) & mask();
        slots_[i] = Slot{key, true, value};
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const unsigned bits = bits_ == 0 ? 6 : bits_ + 1;
        slots_.assign(std::size_t(1) << bits, Slot{});
        bits_ = bits;
        for (const Slot& s : old)
            if (s.used) place(s.key, s.value);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    unsigned bits_ = 0;
};

}  // namespace qel::filesys::indexed
