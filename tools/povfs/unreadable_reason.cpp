/*
 * Turns the status of a data file's open into a reason phrased for that file. Any status not
 * handled here, and an input/output error on a file that exists, falls back to the general status
 * words.
 */
#include "unreadable_reason.h"

#include "file_status_words.h"
#include "povroqfs.h"

namespace qel::povfs {

std::string unreadableReason(int status, bool exists) {
    const std::string code = " (status " + std::to_string(status) + ")";
    switch (status) {
        case POVFS_IO_ERROR:
            // Only a missing file is worded as absent. An input/output error on an existing file
            // breaks out and gets the general words.
            if (!exists) return "no such file" + code;
            break;
        case POVFS_SHARING_VIOLATION:
            return "in use by a writer (another program has it open for writing)" + code;
        case POVFS_NOT_OUR_FILE:
            return "not a data file of ours (unknown tag, header or version)" + code;
        case POVFS_FILE_DAMAGED:
            return "damaged beyond what its open can recover: its journal does not agree "
                   "with it" + code;
        default:
            break;
    }
    return fileStatusInWords(status);
}

}  // namespace qel::povfs
