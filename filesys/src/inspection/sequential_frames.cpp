/*
 * Walks a sequential file's records by their framing: a leading length word, the record, and a
 * trailing word that must repeat the length. The walk stops at the first frame that is not whole
 * and says why in SequentialFrames, with end left just after the last whole record.
 * openSequentialView lets the library's own open judge the file, then reopens it for shared
 * reading and maps it so the walk can read it as plain bytes.
 */
#include "inspection/sequential_frames.h"

#include <cstring>
#include <memory>

#include "povroqfs.h"
#include "sequential/seq_file_block.h"
#include "sequential/sequential_status.h"
#include "sequential/sequential_tail.h"

namespace qel::filesys::inspection {

namespace {
// Progress is reported every 65536 whole records, and once more at the end.
constexpr std::uint64_t kProgressEvery = 65536;
}

SequentialFrames walkSequentialFrames(
    std::span<const std::uint8_t> file, const ProgressReporter& progress,
    const std::function<void(std::uint64_t, std::uint32_t)>& onRecord) {
    SequentialFrames frames;
    const std::uint64_t size = file.size();
    std::uint64_t at = kSeqHeaderLength;
    while (at < size) {
        if (size - at < kSeqRecordOverhead) {
            frames.tail = TailProblem::kShortLengthWord;
            break;
        }
        std::uint32_t leading = 0, trailing = 0;
        std::memcpy(&leading, file.data() + at, 4);
        // The words are stored even when the frame fails, so a finding can quote them.
        frames.leading = leading;
        if (!recordFitsInFile(at, leading, size)) {
            frames.tail = TailProblem::kRunsPastEnd;
            break;
        }
        // The trailing word lies just after the leading word and the record's bytes.
        std::memcpy(&trailing, file.data() + at + kSeqLengthWordSize + leading, 4);
        frames.trailing = trailing;
        if (trailing != leading) {
            frames.tail = TailProblem::kLengthsDisagree;
            break;
        }
        if (onRecord) onRecord(at, leading);
        at += std::uint64_t(leading) + kSeqRecordOverhead;
        // end moves only past a whole record, so a failing frame leaves it at that frame's start.
        frames.end = at;
        if (++frames.records % kProgressEvery == 0 && progress)
            progress({at, size, frames.records});
    }
    if (progress) progress({frames.end, size, frames.records});
    return frames;
}

int openSequentialView(const char* name, SequentialFileView& out) {
    // The library's own open judges the file; the walk then reads it through a view.
    std::unique_ptr<SeqFileBlock> block;
    // The library's open rejects a file that is not sequential; its status is returned as it
    // stands.
    if (std::int16_t st = SeqFileBlock::open(name, POVFS_OPEN_INPUT, block); st != POVFS_OK)
        return st;
    // The library handle is closed before the view is made, so a file cut in between is caught
    // only by the size check below.
    block->close();
    block.reset();
    if (int err = platform::File::open(name, platform::FileAccess::kReadShared, out.file))
        return sequentialStatusFromSystemError(err);
    std::uint64_t size = 0;
    if (int err = out.file.size(size)) return sequentialStatusFromSystemError(err);
    // An empty file is not mapped, and its view stays empty.
    if (size > 0) {
        if (int err = out.view.map(out.file.descriptor(), size))
            return sequentialStatusFromSystemError(err);
    }
    const auto bytes = out.bytes();
    if (bytes.size() < kSeqHeaderBytesRead) return POVFS_ACCESS_DENIED;  // cut since the open
    // Between kSeqHeaderBytesRead and the full header length only the bytes present are copied,
    // and the rest of the value-initialised header stays zero.
    std::memcpy(&out.header, bytes.data(), std::min<std::size_t>(bytes.size(), kSeqHeaderLength));
    return POVFS_OK;
}

}  // namespace qel::filesys::inspection
