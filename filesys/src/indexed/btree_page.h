// The layout of an index page, shared by the B+ tree and the page cache. Every page starts
// with a 20-byte header; an internal page continues with (keys + 1) child addresses, a leaf
// with one data item of data size bytes per key; the stored keys follow at the index's key
// array offset, in ascending order. Fields are read and written one by one through the
// functions below, at offsets declared here and nowhere else.
#pragma once

#include <cstdint>
#include <cstring>

namespace qel::filesys::indexed {

// Page kinds (the kind field).
inline constexpr std::uint16_t kInternalPage = 1;
inline constexpr std::uint16_t kLeafPage = 2;

namespace page_field {
inline constexpr std::size_t kKind = 0;              // u16
inline constexpr std::size_t kKeyCount = 2;          // i16
inline constexpr std::size_t kChanged = 4;           // u16, in memory: changed since read
inline constexpr std::size_t kOwnerKey = 6;          // u16, the key number of the index
inline constexpr std::size_t kSelfAddress = 8;       // u32, checked against every read's address
inline constexpr std::size_t kPreviousAddress = 12;  // u32, same level, 0 = none
inline constexpr std::size_t kNextAddress = 16;      // u32, same level, 0 = none
}  // namespace page_field
inline constexpr std::uint32_t kIndexPageEntriesOffset = 20;

namespace page_bytes {
template <typename T>
T load(const std::uint8_t* page, std::size_t offset) {
    T v;
    std::memcpy(&v, page + offset, sizeof v);
    return v;
}
template <typename T>
void store(std::uint8_t* page, std::size_t offset, T v) {
    std::memcpy(page + offset, &v, sizeof v);
}
}  // namespace page_bytes

inline std::uint16_t pageKind(const std::uint8_t* p) {
    return page_bytes::load<std::uint16_t>(p, page_field::kKind);
}
inline void setPageKind(std::uint8_t* p, std::uint16_t v) {
    page_bytes::store(p, page_field::kKind, v);
}
inline int pageKeyCount(const std::uint8_t* p) {
    return page_bytes::load<std::int16_t>(p, page_field::kKeyCount);
}
inline void setPageKeyCount(std::uint8_t* p, int n) {
    page_bytes::store(p, page_field::kKeyCount, std::int16_t(n));
}
inline bool pageChanged(const std::uint8_t* p) {
    return page_bytes::load<std::uint16_t>(p, page_field::kChanged) != 0;
}
inline void setPageChanged(std::uint8_t* p, bool changed) {
    page_bytes::store(p, page_field::kChanged, std::uint16_t(changed ? 1 : 0));
}
inline std::uint16_t pageOwnerKey(const std::uint8_t* p) {
    return page_bytes::load<std::uint16_t>(p, page_field::kOwnerKey);
}
inline void setPageOwnerKey(std::uint8_t* p, std::uint16_t v) {
    page_bytes::store(p, page_field::kOwnerKey, v);
}
inline std::uint32_t pageSelfAddress(const std::uint8_t* p) {
    return page_bytes::load<std::uint32_t>(p, page_field::kSelfAddress);
}
inline void setPageSelfAddress(std::uint8_t* p, std::uint32_t v) {
    page_bytes::store(p, page_field::kSelfAddress, v);
}
inline std::uint32_t pagePrevious(const std::uint8_t* p) {
    return page_bytes::load<std::uint32_t>(p, page_field::kPreviousAddress);
}
inline void setPagePrevious(std::uint8_t* p, std::uint32_t v) {
    page_bytes::store(p, page_field::kPreviousAddress, v);
}
inline std::uint32_t pageNext(const std::uint8_t* p) {
    return page_bytes::load<std::uint32_t>(p, page_field::kNextAddress);
}
inline void setPageNext(std::uint8_t* p, std::uint32_t v) {
    page_bytes::store(p, page_field::kNextAddress, v);
}

// The duplicate suffix of a stored key: a big-endian counter, so that equal user keys sort
// in the order they were written.
inline std::uint32_t loadSuffix(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}
inline void storeSuffix(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

}  // namespace qel::filesys::indexed
