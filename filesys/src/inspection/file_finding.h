// One fault found in a data file: where it lies and what is wrong there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::filesys::inspection {

// The kind of place a finding names; `address` is a byte offset in the file.
enum class FindingPlace {
    kFile,              // the file as a whole (its size, a count that disagrees)
    kHeader,            // the file header (address = offset of the field)
    kKeyTable,          // an entry of the key table (key = its number)
    kIndexHeader,       // the index header of a key
    kIndexPage,         // an index page (address = page)
    kIndexEntry,        // an entry of an index (address = its page, key = the index)
    kRecordSlot,        // a record slot (address = slot)
    kFreeSlot,          // a free slot on a free-space class list
    kFreePage,          // a page on the free page list
    kRecordPage,        // a record page of a file of the older version
    kSequentialRecord,  // a record of a sequential file (address = its leading length word)
};

std::string_view placeName(FindingPlace place);  // "index page", "record slot", ...

struct FileFinding {
    FindingPlace place = FindingPlace::kFile;
    std::uint64_t address = 0;
    int key = -1;  // key number, -1 when the finding concerns no key
    std::string problem;
};

}  // namespace qel::filesys::inspection
