// Where the whole records of a sequential file end.
//
// A writer killed mid-record (or a power cut) can leave a torn tail: a record whose
// framing is incomplete or inconsistent. A record is whole when its leading and
// trailing length words agree and it ends inside the file. Nothing in the format
// marks the last record, and a tail check from the end cannot be trusted (a torn
// record's bytes may happen to look like a frame, zeros most of all), so the end is
// found by walking the length words from the first record. Only the words are read:
// a large record is jumped over, but the walk still reads through the whole file, so
// it runs only when the header's writer-open mark (see sequential_format.h) says a
// writer did not close cleanly; a file whose mark is clear ends at its last whole record.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "sequential/sequential_format.h"

namespace qel::filesys {

// Sets `end` to the offset just after the last whole record that the chain of records
// from the first one reaches (the header's end when there is none). Returns a status:
// 0, or the mapped system error of a failed read, or 11 when no scan buffer is had.
std::int16_t findEndOfWholeRecords(platform::File& file, std::uint64_t fileSize,
                                   std::uint64_t& end) noexcept;

// Whether a record whose leading length is `length`, starting at `start`, can end inside
// a file of `fileSize` bytes.
constexpr bool recordFitsInFile(std::uint64_t start, std::uint32_t length,
                                std::uint64_t fileSize) noexcept {
    return start <= fileSize && fileSize - start >= std::uint64_t{length} + kSeqRecordOverhead;
}

}  // namespace qel::filesys
