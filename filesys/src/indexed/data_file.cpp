/*
 * A nonzero journal result is returned with the file untouched; with no journal, as at create, the
 * bytes go straight to the file.
 */
#include "indexed/data_file.h"

#include "indexed/journal.h"

namespace qel::filesys::indexed {

int DataFile::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (journal != nullptr) {
        if (int err = journal->beforeWrite(*this, offset, bytes.size())) return err;
    }
    return file.writeAt(offset, std::as_bytes(bytes));
}

}  // namespace qel::filesys::indexed
