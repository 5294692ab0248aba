// Input: byte 0 the record's capacity (96 + 3 x the byte), byte 1 the largest piece a
// receive hands over (1 to 64 bytes; bit 7 puts the right tag and key in front of the
// stream), the rest is what the gateway sends on the connection back, ending where the
// input ends. The record is exactly its capacity, so a write past it is an overrun.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qel40api.h"
#include "ui_reply.h"

namespace {

constexpr unsigned char kKey[qel::api::kUiKeyLength] = {0x3C, 0x00, 0xA5, 0xFF};

// Hands out the stream in pieces of at most `piece` bytes, then end of stream.
class BufferSource final : public qel::api::ByteSource {
  public:
    BufferSource(std::vector<unsigned char> bytes, std::size_t piece)
        : bytes_(std::move(bytes)), piece_(piece) {}
    long receive(unsigned char* buffer, std::size_t length, int&) override {
        const std::size_t n = std::min({length, piece_, bytes_.size() - at_});
        if (n == 0) return 0;  // end of stream
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<long>(n);
    }

  private:
    std::vector<unsigned char> bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("QELTROPT", "0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t capacity = QEL_UI_MIN_RECORD + 3u * data[0];
    const std::size_t piece = 1 + (data[1] & 0x3F);
    std::vector<unsigned char> stream;
    if (data[1] & 0x80) {
        const char* tag = QEL_UI_HEADER_TAG;
        stream.assign(tag, tag + QEL_UI_HEADER_TAG_LENGTH);
        stream.insert(stream.end(), kKey, kKey + sizeof kKey);
    }
    stream.insert(stream.end(), data + 2, data + size);

    auto* record = static_cast<unsigned char*>(std::malloc(capacity));
    std::memset(record, 0, capacity);
    BufferSource source(std::move(stream), piece);
    const auto outcome = qel::api::readReply(source, record, capacity, kKey);
    if (outcome == qel::api::ReplyOutcome::kReceived) {
        int32_t h, d;
        std::memcpy(&h, record + QEL_UI_HEADER_LENGTH, 4);
        std::memcpy(&d, record + QEL_UI_DATA_LENGTH, 4);
        if (!qel::api::recordLengthsFit(h, d, capacity)) std::abort();
    }
    std::free(record);
    return 0;
}
