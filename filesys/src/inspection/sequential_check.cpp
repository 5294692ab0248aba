/*
 * Checks a sequential file's framing: it opens the file through openSequentialView, walks its
 * frames with walkSequentialFrames and turns overlong records and a torn tail into findings.
 * Findings never stop the check; the result is nonzero only when the open fails.
 */
#include "inspection/sequential_check.h"

#include <string>

#include "inspection/finding_list.h"
#include "inspection/sequential_frames.h"

namespace qel::filesys::inspection {

int checkSequentialFile(const char* name, CheckReport& report, const ProgressReporter& progress) {
    SequentialFileView file;
    if (int st = openSequentialView(name, file)) return st;
    FindingList findings(report);
    const auto bytes = file.bytes();
    // A short header is reported but not fatal; the frame walk starts after the full header, so it
    // then reads nothing.
    if (bytes.size() < kSeqHeaderLength)
        findings.add(FindingPlace::kHeader, bytes.size(),
                     -1, "the header ends at " + std::to_string(bytes.size()) + " of its " +
                             std::to_string(kSeqHeaderLength) + " bytes");
    const std::uint32_t longest = file.header.maxRecordLength;
    const SequentialFrames frames =
        walkSequentialFrames(bytes, progress, [&](std::uint64_t at, std::uint32_t length) {
            // An overlong record is reported where it starts, but its frame is whole, so the walk
            // goes on past it.
            if (length > longest)
                findings.add(FindingPlace::kSequentialRecord, at, -1,
                             "a record of " + std::to_string(length) +
                                 " bytes, longer than the file's maximum of " +
                                 std::to_string(longest));
        });
    report.recordsChecked = frames.records;
    // frames.end starts at the full header length, so when the file is shorter than the header it
    // lies past the end; the guard keeps torn at 0.
    const std::uint64_t torn = bytes.size() > frames.end ? bytes.size() - frames.end : 0;
    const std::string tail = "; the " + std::to_string(torn) + " bytes from here on are a torn tail";
    // At most one tail finding, placed at frames.end, just after the last whole record.
    switch (frames.tail) {
        case TailProblem::kNone: break;
        case TailProblem::kShortLengthWord:
            findings.add(FindingPlace::kSequentialRecord, frames.end, -1,
                         "too few bytes for a record's length words" + tail);
            break;
        case TailProblem::kRunsPastEnd:
            findings.add(FindingPlace::kSequentialRecord, frames.end, -1,
                         "a record of " + std::to_string(frames.leading) +
                             " bytes runs past the end of the file" + tail);
            break;
        case TailProblem::kLengthsDisagree:
            findings.add(FindingPlace::kSequentialRecord, frames.end, -1,
                         "leading length " + std::to_string(frames.leading) +
                             " and trailing length " + std::to_string(frames.trailing) +
                             " disagree" + tail);
            break;
    }
    return 0;
}

}  // namespace qel::filesys::inspection
