// How far a long walk over a data file has come, for a progress display. The walks call
// the reporter every so often (not for every record), and once more at their end.
#pragma once

#include <cstdint>
#include <functional>

namespace qel::filesys::inspection {

struct WorkProgress {
    std::uint64_t done = 0;     // bytes (or pages) of the walk done so far
    std::uint64_t total = 0;    // in the same unit; 0 when unknown
    std::uint64_t records = 0;  // records seen so far
};

using ProgressReporter = std::function<void(const WorkProgress&)>;

}  // namespace qel::filesys::inspection
