// On-disk layout of the journal that keeps an indexed file recoverable while it is open for
// writing. The journal is the file `<data file name>-journal` beside the data file; it
// exists only while a writer has the file open (or after a writer died) and is removed by a
// clean close. Every integer is little-endian.
//
// The journal holds, since the last checkpoint (the moment everything the open held in
// memory was last written to the data file):
//   - undo entries: the bytes of the data file, below the checkpoint's end of file, that were
//     about to be overwritten for the first time since the checkpoint;
//   - redo entries: one per request that changed the file and returned success, in order.
// Recovery writes the undo images back, cuts the data file to the checkpoint's end (the file
// is then exactly as at the checkpoint, a sound file), and replays the redo entries.
//
// Entries are checksummed with the header's generation: a torn last entry, or entries left
// from an earlier generation behind the end, end the scan.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::filesys::indexed::journal {

inline constexpr char kMagic[8] = {'R', 'O', 'Q', 'J', 'R', 'N', 'L', '1'};
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr char kNameSuffix[] = "-journal";

struct Header {
    char magic[8];                 // "ROQJRNL1"
    std::uint32_t formatVersion;   // 1
    std::uint32_t generation;      // raised at every checkpoint; entries carry it
    std::uint64_t checkpointEnd;   // size of the data file at the checkpoint
    std::uint32_t reserved;        // 0
    std::uint32_t checksum;        // CRC-32C of bytes 0..27
};
static_assert(sizeof(Header) == 32);
static_assert(offsetof(Header, formatVersion) == 8);
static_assert(offsetof(Header, generation) == 12);
static_assert(offsetof(Header, checkpointEnd) == 16);
static_assert(offsetof(Header, reserved) == 24);
static_assert(offsetof(Header, checksum) == 28);

enum class EntryKind : std::uint32_t {
    kUndo = 1,     // payload: u64 data file offset, then the original bytes
    kWrite = 2,    // payload: the record written
    kRewrite = 3,  // payload: the new record (its primary key names the record)
    kDelete = 4,   // payload: the primary key of the deleted record
};

struct EntryHeader {
    std::uint32_t kind;           // EntryKind
    std::uint32_t payloadLength;  // bytes after this header
    std::uint32_t generation;     // the header's generation when written
    std::uint32_t checksum;       // CRC-32C of the entry's journal offset (8 bytes), bytes
                                  // 0..11 and the payload
};
static_assert(sizeof(EntryHeader) == 16);
static_assert(offsetof(EntryHeader, payloadLength) == 4);
static_assert(offsetof(EntryHeader, generation) == 8);
static_assert(offsetof(EntryHeader, checksum) == 12);

inline constexpr std::uint32_t kUndoOffsetSize = 8;
// No entry is longer than this: undo images are cut into pieces of kMaxUndoPiece bytes.
inline constexpr std::uint32_t kMaxPayload = 0x01000000;
inline constexpr std::uint32_t kMaxUndoPiece = 0x00100000;

}  // namespace qel::filesys::indexed::journal
