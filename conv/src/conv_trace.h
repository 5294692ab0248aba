// The conversion trace: a header per call, a block per parameter and, for every item,
// its type, lengths, offset and bytes. Lines are appended to the trace file, which is
// open only while a parameter is being converted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct Cmcomp;

namespace qel::conv {

class ConvTrace {
  public:
    static constexpr std::size_t kLineLimit = 256;

    explicit ConvTrace(std::string fileName);
    ~ConvTrace();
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
    void close();
    void stampTime();
    const std::string& timeText() const { return timeText_; }
    const std::string& fileName() const { return fileName_; }

    void hexDump(std::string_view title, const unsigned char* data, std::size_t length);
    void textDump(std::string_view title, const unsigned char* data, std::size_t length);
    void errorLine(Cmcomp* err);

    // Each byte as two upper-case hex digits, a blank after every 4 bytes and the last.
    static std::string hexForm(const unsigned char* data, std::size_t length);

  private:
    std::string line_;
    std::string fileName_;
    std::uint8_t level_ = 4;
    std::string timeText_;
    std::FILE* file_ = nullptr;
};

}  // namespace qel::conv
