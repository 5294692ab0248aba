// `povfs dump` and `povfs load`: a data file as portable text and back. The text is a
// header line with the file's attributes, then one record a line with its bytes escaped
// (or in hex), so files move between machines and versions and can be compared with diff.
#pragma once

#include <cstdio>
#include <string>

#include "inspection/work_progress.h"

namespace qel::povfs {

enum class DumpFormat {
    kEscaped,    // printable bytes as they are, every other byte escaped: loadable, the default
    kHex,        // two hex digits a byte: loadable
    kPrintable,  // a view for people: other bytes shown as '.', not loadable
};

struct DumpRequest {
    std::string file;
    DumpFormat format = DumpFormat::kEscaped;
};

// Writes the dump of `request.file` to `out`, messages to `err`. Returns the program's
// exit status: 0, or 2 when the file cannot be read or `out` cannot be written.
int runDump(const DumpRequest& request, std::FILE* out, std::FILE* err,
            const filesys::inspection::ProgressReporter& progress);

struct LoadRequest {
    std::string file;
    bool replace = false;  // an existing file is replaced only when asked
};

// Creates `request.file` from the dump read from `in` and writes its records in order.
// Returns 0, or 2 when the dump is not valid or the file cannot be made (no partial file
// is left behind).
int runLoad(const LoadRequest& request, std::FILE* in, std::FILE* err,
            const filesys::inspection::ProgressReporter& progress);

}  // namespace qel::povfs
