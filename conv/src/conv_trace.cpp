/*
 * Assembles trace text in a line buffer capped at kLineLimit and appends each finished line to the
 * trace file, so lines arrive one at a time. Callers stream pieces with operator<<, then call
 * flushLine to write the line or resetLine to drop it. hexDump, textDump and errorLine build and
 * flush their own lines, so a partly built line must be flushed or reset before calling them.
 * stampTime captures the time text that the trace header later reads through timeText.
 */
#include "conv_trace.h"

#include <cstdio>
#include <ctime>

#include "platform/process_info.h"
#include "platform/log_file.h"
#include "qel40api.h"

namespace qel::conv {

ConvTrace::ConvTrace(std::string fileName) : file_(std::move(fileName)) {
    line_.reserve(kLineLimit);
}

ConvTrace& ConvTrace::operator<<(std::string_view text) {
    // Appended text is cut to fit; with 250 characters already held, only the first 6 of the new
    // text are kept, and once the line is full, further text is dropped.
    if (line_.size() < kLineLimit) line_.append(text.substr(0, kLineLimit - line_.size()));
    return *this;
}

ConvTrace& ConvTrace::operator<<(unsigned long value) {
    return *this << std::string_view(std::to_string(value));
}

ConvTrace& ConvTrace::operator<<(long value) {
    return *this << std::string_view(std::to_string(value));
}

void ConvTrace::flushLine() {
    // The newline is added after the limit check, so a flushed line can be kLineLimit plus one
    // bytes long.
    line_ += '\n';
    // A trace file that cannot be written is ignored.
    file_.append(line_);
    line_.clear();
}

void ConvTrace::stampTime() {
    const std::tm now = platform::localTime();
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%c", &now);
    // strftime returns 0 when the text does not fit in 64 bytes, which leaves the stamp empty;
    // otherwise at most 19 characters are kept.
    timeText_.assign(text, n < 19 ? n : 19);
}

std::string ConvTrace::hexForm(const unsigned char* data, std::size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Two digits per byte, one blank per four bytes and a final blank.
    out.reserve(length * 2 + length / 4 + 1);
    for (std::size_t i = 0; i < length; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
        // Six bytes give "AABBCCDD EEFF "; with a multiple of four, the last byte meets both
        // conditions but gets one blank.
        if (i % 4 == 3 || i + 1 == length) out += ' ';
    }
    return out;
}

void ConvTrace::hexDump(std::string_view title, const unsigned char* data, std::size_t length) {
    // Up to 32 bytes fit on one line after the title; an empty title leaves just the digits.
    if (length <= 32) {
        if (!title.empty()) *this << title << " in hex:  ";
        *this << hexForm(data, length);
        flushLine();
        return;
    }
    *this << title << " in hex:";
    flushLine();
    for (std::size_t offset = 0; offset < length; offset += 32) {
        // Each row starts with its offset as three bytes, high byte first, so offset 64 prints
        // "000040 "; offsets above 0xFFFFFF keep only their low three bytes.
        const unsigned char position[3] = {static_cast<unsigned char>(offset >> 16),
                                           static_cast<unsigned char>(offset >> 8),
                                           static_cast<unsigned char>(offset)};
        const std::size_t row = length - offset < 32 ? length - offset : 32;
        *this << hexForm(position, 3) << hexForm(data + offset, row);
        flushLine();
    }
}

void ConvTrace::textDump(std::string_view title, const unsigned char* data, std::size_t length) {
    *this << title << " in Ascii:  "
          << std::string_view(reinterpret_cast<const char*>(data), length < 50 ? length : 50);
    flushLine();
}

void ConvTrace::errorLine(Cmcomp* err) {
    char message[512] = {};
    std::int32_t size = sizeof message;
    CMGETERROR(err, &size, message);
    // The last byte is forced to NUL in case the message filled the buffer.
    message[sizeof message - 1] = '\0';
    *this << "Error in converting parameter: "
          << "\n"
          << std::string_view(message);
    flushLine();
}

}  // namespace qel::conv
