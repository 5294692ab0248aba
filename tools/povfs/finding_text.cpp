/*
 * Renders one finding two ways: as a line with the address in hex, and as a JSON object with the
 * address as a plain number. A negative key means the finding belongs to no key; it is left out of
 * the line and written as null in JSON.
 */
#include "finding_text.h"

#include <cstdio>

namespace qel::povfs {

std::string findingLine(const filesys::inspection::FileFinding& finding) {
    // 24 characters hold "0x", up to 16 hex digits of a 64-bit address, and the terminator.
    char address[24];
    std::snprintf(address, sizeof address, "0x%llx",
                  static_cast<unsigned long long>(finding.address));
    std::string line = std::string(filesys::inspection::placeName(finding.place)) + " at " + address;
    if (finding.key >= 0) line += ", key " + std::to_string(finding.key);
    return line + ": " + finding.problem;
}

void writeFinding(JsonWriter& json, const filesys::inspection::FileFinding& finding) {
    json.beginObject();
    json.key("place").value(filesys::inspection::placeName(finding.place));
    json.key("address").value(finding.address);
    json.key("key");
    if (finding.key >= 0)
        json.value(finding.key);
    else
        json.null();
    json.key("problem").value(finding.problem);
    json.endObject();
}

}  // namespace qel::povfs
