// The conversion trace: a header per call, a block per parameter and, for every item,
// its type, lengths, offset and bytes. Each line is appended to the trace file as it is
// finished, so that the lines of the call API library's data dump, which shares the file,
// fall between them in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/log_file.h"

struct Cmcomp;

namespace qel::conv {

class ConvTrace {
  public:
    static constexpr std::size_t kLineLimit = 256;
    // The driver level the trace header names.
    static constexpr std::string_view kDriverLevel = "QELCONV.DLL - A7";

    explicit ConvTrace(std::string fileName);
    ConvTrace(const ConvTrace&) = delete;
    ConvTrace& operator=(const ConvTrace&) = delete;

    // The line being assembled; text beyond the line limit is lost.
    ConvTrace& operator<<(std::string_view text);
    ConvTrace& operator<<(char c) { return *this << std::string_view(&c, 1); }
    ConvTrace& operator<<(unsigned long value);
    ConvTrace& operator<<(long value);
    ConvTrace& operator<<(unsigned value) { return *this << static_cast<unsigned long>(value); }
    ConvTrace& operator<<(int value) { return *this << static_cast<long>(value); }

    void flushLine();
    void resetLine() { line_.clear(); }
    void stampTime();
    const std::string& timeText() const { return timeText_; }
    const std::string& fileName() const { return file_.path(); }

    void hexDump(std::string_view title, const unsigned char* data, std::size_t length);
    void textDump(std::string_view title, const unsigned char* data, std::size_t length);
    void errorLine(Cmcomp* err);

    // Each byte as two upper-case hex digits, a blank after every 4 bytes and the last.
    static std::string hexForm(const unsigned char* data, std::size_t length);

  private:
    std::string line_;
    platform::LogFile file_;
    std::string timeText_;
};

}  // namespace qel::conv
