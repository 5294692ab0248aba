// Helpers for the library's own tests: the scratch helpers and the trace sent to a file
// of the scratch directory.
#pragma once

#include "scratch_support.h"
#include "trace_writer.h"

namespace qel::test {

// Sends the trace to `file` in the scratch directory at `level` for the scope.
class ScopedTrace {
  public:
    ScopedTrace(const std::string& level, const std::string& file = "trace.out")
        : level_("QELTROPT", level), file_("QELTROUT", file), path_(file) {
        api::forgetTraceSettings();
    }
    ~ScopedTrace() { api::forgetTraceSettings(); }
    std::string text() const { return readFile(path_); }
    std::vector<std::string> lines() const { return splitLines(text()); }

  private:
    ScopedEnv level_;
    ScopedEnv file_;
    std::filesystem::path path_;
};

}  // namespace qel::test
