// The framing of a sequential file's records, walked from the header to the end: every
// record's leading and trailing length words, where the whole records end, and what stops
// the walk before the file's end (a torn tail).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/file.h"
#include "platform/file_view.h"
#include "sequential/sequential_format.h"
#include "inspection/work_progress.h"

namespace qel::filesys::inspection {

// Why the whole records end before the file does.
enum class TailProblem {
    kNone,
    kShortLengthWord,   // fewer than 8 bytes left: no room for a frame
    kRunsPastEnd,       // the leading length runs past the end of the file
    kLengthsDisagree,   // leading and trailing length words differ
};

struct SequentialFrames {
    std::uint64_t records = 0;  // whole records
    std::uint64_t end = kSeqHeaderLength;  // just after the last whole record
    TailProblem tail = TailProblem::kNone;
    std::uint32_t leading = 0, trailing = 0;  // the words of the record the walk stopped at
};

// Walks `file` (the whole file, header included). `onRecord` is told of every whole record
// (offset of its leading word, its length).
SequentialFrames walkSequentialFrames(
    std::span<const std::uint8_t> file, const ProgressReporter& progress,
    const std::function<void(std::uint64_t, std::uint32_t)>& onRecord = {});

// A sequential file open for looking at: its header and a view of all of it. Returns 0 or
// the file status the sequential open gives (a file that is not sequential, or not ours).
struct SequentialFileView {
    platform::File file;
    platform::FileView view;
    SeqFileHeader header{};
    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(view.bytes().data()), view.size()};
    }
};
int openSequentialView(const char* name, SequentialFileView& out);

}  // namespace qel::filesys::inspection
