// Reading the answered user-interface record from the gateway's connection back: the
// header tag, the security key, then the record itself, written in place over the
// caller's record but never past its capacity.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui_transfer.h"

namespace qel::api {

inline constexpr int32_t kUiMinHeaderLength = 16;  // up to and including the data length
inline constexpr std::size_t kUiKeyLength = 4;

enum class ReplyOutcome {
    kReceived,  // the whole record arrived
    kWrongTag,  // the header tag was wrong or missing (refused after the first wrong byte)
    kWrongKey,  // the security key was wrong or missing
    kRefused,   // the announced lengths are out of bounds: nothing was received past them
    kShort,     // the connection ended (or failed) inside the record
};

// Whether header length h and data length d make a record that fits `capacity` bytes and
// the 16-bit counts: 16 <= h, 0 <= d, h + d <= min(capacity, QEL_UI_MAX_MESSAGE).
bool recordLengthsFit(int64_t h, int64_t d, std::size_t capacity);

// Verifies the tag and `key`, then receives the record into `record` (capacity bytes):
// H at offset 0, the rest of the header, then D data bytes at offset H. Writes the
// information lines of each step and, when the trace writes them, one line per byte.
ReplyOutcome readReply(ByteSource& source, unsigned char* record, std::size_t capacity,
                       const unsigned char* key);

}  // namespace qel::api
