// On-disk layout of a sequential file.
//
// An 80-byte header, then the records one after another with no gaps: each record is
// its length (u32), its bytes, and its length again, so a record takes 8 bytes more
// than its data. Records and their length words may straddle any 4096-byte block
// boundary; the block size is only the unit of reading and writing. The file ends right
// after the last trailing length word. All integers are little-endian.
//
// The indexed open reads the tag at offset 8 to recognise a sequential file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::filesys {

inline constexpr std::uint32_t kSeqHeaderLength = 80;
inline constexpr std::uint16_t kSeqBlockSize = 4096;
inline constexpr std::uint32_t kSeqByteOrderWord = 0x01020304;
// Bytes 8-11: the first three are shared by every file of this system, the fourth names
// the organisation.
inline constexpr char kTagFamily[3] = {'R', 'O', 'Q'};
inline constexpr char kSeqTagLetter = 'S';
inline constexpr char kIndexedTagLetter = 'I';
inline constexpr std::size_t kTagOffset = 8;
// The open examines header bytes 0-75; only input-output and extend opens read the
// writer-open mark behind them.
inline constexpr std::uint32_t kSeqHeaderBytesRead = 76;
// Bytes 76-79: 0 in a file closed normally (or never opened for writing). An open for
// input-output or extend sets it before writing its first record and clears it when it
// closes cleanly, so a nonzero mark tells the next writer that the file may end in a
// torn tail. Any nonzero value counts; this one reads "OPEN" in a dump.
inline constexpr std::uint32_t kSeqWriterOpenMark = 0x4E45504F;
inline constexpr std::uint32_t kSeqWriterOpenMarkOffset = 76;
// Each record carries a leading and a trailing u32 length.
inline constexpr std::uint32_t kSeqLengthWordSize = 4;
inline constexpr std::uint32_t kSeqRecordOverhead = 2 * kSeqLengthWordSize;

struct SeqFileHeader {
    std::uint32_t headerLength;   // 80
    std::uint32_t zero0;          // 0
    char tag[4];                  // "ROQS"
    std::uint32_t byteOrder;      // 0x01020304
    std::uint32_t one;            // 1
    std::uint32_t creatorHandle;  // not significant; written as 0
    std::uint8_t zero1[28];
    std::uint16_t blockSize;  // 4096
    std::int16_t numberOfKeys;
    std::uint32_t minRecordLength;
    std::uint32_t maxRecordLength;
    std::uint32_t thirdLength;
    std::uint32_t zero2;           // 0
    std::int32_t options;          // sign-extended from the 16-bit options word
    std::uint32_t writerOpenMark;  // 0, or kSeqWriterOpenMark while a writer has it open
};
static_assert(sizeof(SeqFileHeader) == kSeqHeaderLength);
static_assert(offsetof(SeqFileHeader, tag) == kTagOffset);
static_assert(offsetof(SeqFileHeader, byteOrder) == 12);
static_assert(offsetof(SeqFileHeader, one) == 16);
static_assert(offsetof(SeqFileHeader, creatorHandle) == 20);
static_assert(offsetof(SeqFileHeader, zero1) == 24);
static_assert(offsetof(SeqFileHeader, blockSize) == 52);
static_assert(offsetof(SeqFileHeader, numberOfKeys) == 54);
static_assert(offsetof(SeqFileHeader, minRecordLength) == 56);
static_assert(offsetof(SeqFileHeader, maxRecordLength) == 60);
static_assert(offsetof(SeqFileHeader, thirdLength) == 64);
static_assert(offsetof(SeqFileHeader, zero2) == 68);
static_assert(offsetof(SeqFileHeader, options) == 72);
static_assert(offsetof(SeqFileHeader, writerOpenMark) == kSeqWriterOpenMarkOffset);
static_assert(kSeqWriterOpenMarkOffset == kSeqHeaderBytesRead);

}  // namespace qel::filesys
