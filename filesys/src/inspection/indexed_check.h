// The check of an indexed file opened as it stands: header counts, every index (its
// structure and every entry against its record), the record slots or record pages found by
// walking the file, and the free lists.
#pragma once

#include "inspection/file_check.h"
#include "inspection/indexed_view.h"

namespace qel::filesys::inspection {

void checkIndexedFile(IndexedFileView& file, CheckReport& report,
                      const ProgressReporter& progress);

}  // namespace qel::filesys::inspection
