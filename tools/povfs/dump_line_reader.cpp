/*
 * Hands out dump lines as views into one reusable buffer filled with fread, 1 MiB at a time. next
 * searches for a newline and calls refill when it finds none. refill slides the unfinished line to
 * the front and reads behind it. A view is valid only until the next call, because refill moves
 * the bytes.
 */
#include "dump_line_reader.h"

#include <cerrno>
#include <cstring>

namespace qel::povfs {

namespace {
constexpr std::size_t kInputBlock = 1 << 20;
}

DumpLineReader::DumpLineReader(std::FILE* in) : in_(in), block_(kInputBlock) {}

// scanned_ remembers how much of the current line has already been searched, so after a refill
// only the new bytes are searched. The length limit applies both when a newline is found and when
// it is still missing.
DumpLineReader::Result DumpLineReader::next(std::string_view& line) {
    while (true) {
        const char* from = block_.data() + begin_ + scanned_;
        const auto* newline =
            static_cast<const char*>(std::memchr(from, '\n', end_ - begin_ - scanned_));
        if (newline != nullptr) {
            const std::size_t length = std::size_t(newline - (block_.data() + begin_));
            if (length > longestLine_) return Result::kTooLong;
            line = std::string_view(block_.data() + begin_, length);
            begin_ += length + 1;
            scanned_ = 0;
            consumed_ += length + 1;
            return Result::kLine;
        }
        scanned_ = end_ - begin_;
        if (scanned_ > longestLine_) return Result::kTooLong;
        // kUnterminated does not advance begin_ or consumed_, so a further call returns the same
        // tail again.
        if (atEnd_) {
            if (begin_ == end_) return Result::kEnd;
            line = std::string_view(block_.data() + begin_, end_ - begin_);
            return Result::kUnterminated;
        }
        if (!refill()) return Result::kReadError;
    }
}

// Moves the unfinished line to the front and reads behind it; the block grows for a line
// longer than it.
bool DumpLineReader::refill() {
    if (begin_ != 0) {
        std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // The block doubles only when the unfinished line fills the whole block, which requires
    // longestLine_ to be set above the block size.
    if (end_ == block_.size()) block_.resize(block_.size() * 2);
    // errno is cleared so a stale value is not reported; EIO stands in when fread fails without
    // setting errno.
    errno = 0;
    const std::size_t got = std::fread(block_.data() + end_, 1, block_.size() - end_, in_);
    end_ += got;
    if (got == 0) {
        if (std::ferror(in_)) {
            error_ = errno ? errno : EIO;
            return false;
        }
        atEnd_ = true;
    }
    return true;
}

}  // namespace qel::povfs
