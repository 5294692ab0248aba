// Reads a dump line by line in large blocks: a line is handed out as a view into the
// block, without a copy, until the next call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace qel::povfs {

class DumpLineReader {
  public:
    enum class Result {
        kLine,          // `line` holds the next line, without its newline
        kEnd,           // no more input
        kUnterminated,  // the input ends inside a line (`line` holds what there is)
        kTooLong,       // a line runs past the longest one allowed
        kReadError,     // reading failed: see error()
    };

    explicit DumpLineReader(std::FILE* in);

    Result next(std::string_view& line);
    // The longest line accepted, newline not counted.
    void setLongestLine(std::size_t bytes) { longestLine_ = bytes; }
    std::uint64_t bytesConsumed() const { return consumed_; }
    int error() const { return error_; }

  private:
    bool refill();

    std::FILE* in_;
    std::vector<char> block_;
    std::size_t begin_ = 0;    // first byte not handed out
    std::size_t end_ = 0;      // end of the bytes read
    std::size_t scanned_ = 0;  // bytes after begin_ known to hold no newline
    std::size_t longestLine_ = 1 << 16;
    std::uint64_t consumed_ = 0;
    bool atEnd_ = false;
    int error_ = 0;
};

}  // namespace qel::povfs
