/*
 * Checks the lengths of a user-interface record against its capacity and reads the gateway's
 * answered record into it. readReply goes step by step: the header tag byte by byte, then the
 * security key, then the header length H into a side buffer, the rest of the header, and the D
 * data bytes. Every length is checked by recordLengthsFit before any byte it announces is
 * received. The first failing step decides the ReplyOutcome, and nothing after that step is read.
 */
#include "ui_reply.h"

#include <algorithm>
#include <cstring>

#include "little_endian.h"
#include "qel40api.h"
#include "trace_lines.h"

namespace qel::api {

namespace {

// The smaller of the caller's capacity and QEL_UI_MAX_MESSAGE, so that neither the record's end
// nor the message limit is passed.
int64_t limitFor(std::size_t capacity) {
    return static_cast<int64_t>(std::min<std::size_t>(capacity, QEL_UI_MAX_MESSAGE));
}

}  // namespace

// The parameters are 64-bit, so the sum of two 32-bit lengths cannot wrap. Example: h 16, d 100,
// capacity 200 gives 116 <= 200, which fits; h 15 is refused whatever d is.
bool recordLengthsFit(int64_t h, int64_t d, std::size_t capacity) {
    return h >= kUiMinHeaderLength && d >= 0 && h + d <= limitFor(capacity);
}

ReplyOutcome readReply(ByteSource& source, unsigned char* record, std::size_t capacity,
                       const unsigned char* key) {
    trace(TRACE_INFO, "start verify header");
    const auto* tag = reinterpret_cast<const unsigned char*>(QEL_UI_HEADER_TAG);
    if (expectBytes(source, tag, QEL_UI_HEADER_TAG_LENGTH) != 0) {
        trace(TRACE_INFO, "QELTCPUI: Invalid header2 data received from gateway");
        return ReplyOutcome::kWrongTag;
    }
    trace(TRACE_INFO, "start verify security key");
    if (expectSecret(source, key, kUiKeyLength) != 0) {
        trace(TRACE_INFO, "QELTCPUI: Invalid security key received from gateway");
        return ReplyOutcome::kWrongKey;
    }

    trace(TRACE_INFO, "start receive UI record");
    // H is taken aside first, so a refused length leaves the record as it was.
    unsigned char lengthBytes[4];
    if (recvAll(source, lengthBytes, 4) != 4) return ReplyOutcome::kShort;
    const int32_t h = static_cast<int32_t>(readLittle32(lengthBytes));
    // Passing d as 0 checks H alone: at least 16, and no more than the limit.
    if (!recordLengthsFit(h, 0, capacity)) {
        traceLine(TRACE_INFO,
                  "QELTCPUI: Invalid header length %i received from gateway "
                  "(from %i to %lli bytes fit the record)",
                  h, kUiMinHeaderLength, static_cast<long long>(limitFor(capacity)));
        return ReplyOutcome::kRefused;
    }
    // H reaches offset 0 of the record only after it has passed the check.
    std::memcpy(record + QEL_UI_HEADER_LENGTH, lengthBytes, 4);
    // Four bytes of the header (H itself) are already in hand, so the rest follows from offset 4.
    // Example: h 16 receives 12 bytes into offsets 4 to 15.
    const auto rest = static_cast<int16_t>(h - 4);
    if (recvAll(source, record + 4, rest) != rest) return ReplyOutcome::kShort;
    // D lies inside the header just received, since an accepted H is at least 16 bytes.
    const int32_t d = static_cast<int32_t>(readLittle32(record + QEL_UI_DATA_LENGTH));
    // H is checked again together with D, so that H + D cannot pass the limit.
    if (!recordLengthsFit(h, d, capacity)) {
        traceLine(TRACE_INFO,
                  "QELTCPUI: Invalid data length %i received from gateway "
                  "(header length %i, %lli bytes fit the record)",
                  d, h, static_cast<long long>(limitFor(capacity)));
        return ReplyOutcome::kRefused;
    }
    const auto data = static_cast<int16_t>(d);
    // The data follows the header at offset h, and ends at h + d, within the limit checked above.
    if (recvAll(source, record + h, data) != data) return ReplyOutcome::kShort;

    // The per-byte loop runs only when information lines are written, so a call at a lower level
    // does not walk the record.
    if (traceInfoEnabled()) {
        for (int32_t i = 0; i < h + d; ++i)
            traceLine(TRACE_INFO, "CMCONVERSEUI: UIRecord[%i]: %x", i, record[i]);
    }
    return ReplyOutcome::kReceived;
}

}  // namespace qel::api
