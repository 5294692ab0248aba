// A finding of a check, or a record a rebuild dropped, as a line and as a JSON object.
#pragma once

#include <string>

#include "inspection/file_finding.h"
#include "json_writer.h"

namespace qel::povfs {

// "index page at 0x3000, key 1: an entry out of order"
std::string findingLine(const filesys::inspection::FileFinding& finding);

// {"place": "index page", "address": 12288, "key": 1, "problem": "..."}; key null when none.
void writeFinding(JsonWriter& json, const filesys::inspection::FileFinding& finding);

}  // namespace qel::povfs
