/*
 * Names each library status handled below in short words for the program's messages, followed by
 * the number in parentheses. A status with no case here comes back as its number alone, for
 * example "status 99". The wording differs from fileStatusText, which explains why an open failed.
 */
#include "file_status_words.h"

#include "povroqfs.h"

namespace qel::povfs {

namespace {

// The function returns nullptr for an unlisted status so that fileStatusInWords can fall back to
// the number alone; POVFS_OK is included so a success can be printed the same way.
const char* statusText(int status) {
    switch (status) {
        case POVFS_OK:
            return "success";
        case POVFS_BAD_REQUEST:
            return "request not known";
        case POVFS_IO_ERROR:
            return "input/output error";
        case POVFS_NOT_OPEN:
            return "file not open";
        case POVFS_NO_RECORD:
            return "no such record";
        case POVFS_DUPLICATE_KEY:
            return "duplicate key";
        case POVFS_BAD_KEY_NUMBER:
            return "no such key";
        case POVFS_END_OF_FILE:
            return "end of file";
        case POVFS_NO_CURRENT_RECORD:
            return "no current record";
        case POVFS_OUT_OF_MEMORY:
            return "out of memory";
        case POVFS_DUPLICATE_ALTERNATE:
            return "duplicate alternate key";
        case POVFS_OUT_OF_SEQUENCE:
            return "primary key out of sequence";
        case POVFS_RECORD_TOO_SHORT:
            return "record length outside the file's limits";
        case POVFS_ACCESS_DENIED:
            return "access denied";
        case POVFS_FILE_EXISTS:
            return "file exists";
        case POVFS_LOCK_VIOLATION:
            return "lock violation";
        case POVFS_SHARING_VIOLATION:
            return "file in use by another program";
        case POVFS_NOT_OUR_FILE:
            return "not a data file of this system, or attributes refused";
        case POVFS_BAD_KEY_COUNT:
            return "key count outside 1..255";
        case POVFS_PAGE_SIZE_MISMATCH:
            return "record page size does not match";
        case POVFS_OLD_RECORD_TOO_LONG:
            return "record too long for a file of the older version";
        case POVFS_SEQUENTIAL_FILE:
            return "a sequential file";
        case POVFS_NAME_TOO_LONG:
            return "file name too long";
        case POVFS_FILE_DAMAGED:
            return "file damaged";
        case POVFS_INDEXED_FILE:
            return "an indexed file";
        default:
            return nullptr;
    }
}

}  // namespace

// Known statuses read as words, then the number in parentheses. Unknown ones read "status N"
// without the "file" prefix that fileStatusText adds.
std::string fileStatusInWords(int status) {
    const char* text = statusText(status);
    const std::string number = "status " + std::to_string(status);
    return text ? std::string(text) + " (" + number + ")" : number;
}

}  // namespace qel::povfs
