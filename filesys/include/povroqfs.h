/* povroqfs: sequential and indexed data files for the COBOL run time.
 *
 * Two entry points, one per file organisation. Both take the same six arguments and
 * return a 16-bit status (0 is success):
 *   request      request code (POVFS_SEQ_* or POVFS_ISAM_*)
 *   handle       address of the caller's pointer-sized handle variable; open stores the
 *                file control block there, every other request reads it
 *   data         record area, or a FileAttributes record for create and get-attributes
 *   length       address of a 32-bit length (record length in, bytes stored out)
 *   nameOrKey    file name for create and open (a zero-terminated path, used as it is);
 *                key area for indexed record requests
 *   option       open mode for open; key of reference for indexed record requests;
 *                POVFS_ISAM_CREATE_NEW for an indexed create that must not replace
 *
 * All numbers in the records below are little-endian, as on the machine.
 */
#ifndef POVROQFS_H
#define POVROQFS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One key of an indexed file (8 bytes). */
typedef struct KeyDescription {
    uint16_t position; /* 1-based offset of the key in the record */
    uint16_t length;   /* 1..255 bytes */
    uint16_t flags;    /* POVFS_KEY_DUPLICATES */
    uint8_t type;      /* POVFS_KEY_TYPE_* */
    uint8_t reserved;
} KeyDescription;

/* Describes a file: filled by the caller for create, by get-attributes for the caller.
 * numberOfKeys KeyDescription records follow it directly (indexed files only); see
 * povfsKeyDescriptions. */
typedef struct FileAttributes {
    uint32_t recordCount;     /* out only: indexed record count, 0 for sequential files */
    uint32_t minRecordLength; /* kept as given at create */
    uint32_t maxRecordLength; /* kept as given at create */
    uint32_t thirdLength;     /* kept as given at create, not used */
    uint16_t blockSize;       /* out only, sequential files: 4096 */
    int16_t numberOfKeys;     /* indexed: 1..255; sequential: kept, not used */
    int16_t options;          /* kept as given at create */
    uint16_t reserved;
} FileAttributes;

#ifdef __cplusplus
#define POVFS_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define POVFS_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif
POVFS_STATIC_ASSERT(sizeof(KeyDescription) == 8, "KeyDescription is 8 bytes");
POVFS_STATIC_ASSERT(offsetof(KeyDescription, position) == 0 &&
                        offsetof(KeyDescription, length) == 2 &&
                        offsetof(KeyDescription, flags) == 4 &&
                        offsetof(KeyDescription, type) == 6 &&
                        offsetof(KeyDescription, reserved) == 7,
                    "KeyDescription layout");
POVFS_STATIC_ASSERT(sizeof(FileAttributes) == 24, "FileAttributes is 24 bytes before the keys");
POVFS_STATIC_ASSERT(offsetof(FileAttributes, recordCount) == 0 &&
                        offsetof(FileAttributes, minRecordLength) == 4 &&
                        offsetof(FileAttributes, maxRecordLength) == 8 &&
                        offsetof(FileAttributes, thirdLength) == 12 &&
                        offsetof(FileAttributes, blockSize) == 16 &&
                        offsetof(FileAttributes, numberOfKeys) == 18 &&
                        offsetof(FileAttributes, options) == 20 &&
                        offsetof(FileAttributes, reserved) == 22,
                    "FileAttributes layout");

/* The key descriptions that follow a FileAttributes record. */
static inline KeyDescription* povfsKeyDescriptions(FileAttributes* attributes) {
    return (KeyDescription*)(void*)(attributes + 1);
}

#define POVFS_KEY_DUPLICATES 0x0001 /* key flags: equal values allowed */
#define POVFS_KEY_TYPE_BYTES 0      /* compared bytewise, unsigned */
#define POVFS_KEY_TYPE_UINT32 1     /* unsigned 32-bit number, machine byte order */

/* Requests of _povpSeqFS (the whole request word is compared). */
#define POVFS_SEQ_CLOSE 1
#define POVFS_SEQ_CREATE 2
#define POVFS_SEQ_WRITE 4
#define POVFS_SEQ_OPEN 5
#define POVFS_SEQ_GET_ATTRIBUTES 6
#define POVFS_SEQ_REWRITE 7 /* the record last read, same length */
#define POVFS_SEQ_REPLACE 8 /* the record last written, any length */
#define POVFS_SEQ_READ_FIRST 21
#define POVFS_SEQ_READ_NEXT 23

/* Requests of _povpIsam (the low byte of the request word). */
#define POVFS_ISAM_CLOSE 1
#define POVFS_ISAM_CREATE 2
#define POVFS_ISAM_DELETE 3
#define POVFS_ISAM_WRITE 4
#define POVFS_ISAM_OPEN 5
#define POVFS_ISAM_GET_ATTRIBUTES 6
#define POVFS_ISAM_REWRITE 7
#define POVFS_ISAM_READ_EQUAL 11
#define POVFS_ISAM_READ_GREATER 12
#define POVFS_ISAM_READ_GREATER_EQUAL 13
#define POVFS_ISAM_READ_LESS_EQUAL 14
#define POVFS_ISAM_READ_LESS 15
#define POVFS_ISAM_READ_FIRST 21
#define POVFS_ISAM_READ_LAST 22
#define POVFS_ISAM_READ_NEXT 23
#define POVFS_ISAM_READ_CURRENT 24
#define POVFS_ISAM_READ_PREVIOUS 25
#define POVFS_ISAM_POSITION_EXACT 26
/* Modifier bit of the read requests: a next or previous step whose record cannot be
 * read is undone. */
#define POVFS_ISAM_KEEP_POSITION 0x400
/* Option of an indexed create: fail with POVFS_FILE_EXISTS instead of replacing. */
#define POVFS_ISAM_CREATE_NEW 0xFF

/* Open-mode byte. Bits 0-1 select the mode; mode 1 is refused with status 1. */
#define POVFS_OPEN_MODE_MASK 0x03
#define POVFS_OPEN_INPUT 0x00
#define POVFS_OPEN_INPUT_OUTPUT 0x02
#define POVFS_OPEN_EXTEND 0x03
#define POVFS_OPEN_SEQUENTIAL_OUTPUT 0x04 /* indexed: writes in ascending primary key */
#define POVFS_OPEN_EXTEND_BY_KEY 0x10     /* indexed: writes above the highest key */

/* Status codes. */
#define POVFS_OK 0
#define POVFS_BAD_REQUEST 1          /* unknown request code, or open mode 1 */
#define POVFS_IO_ERROR 2             /* general input/output error */
#define POVFS_NOT_OPEN 3             /* file not open, null or invalid handle */
#define POVFS_NO_RECORD 4            /* no record satisfies the key condition */
#define POVFS_DUPLICATE_KEY 5        /* a key that allows no duplicates */
#define POVFS_BAD_KEY_NUMBER 6       /* key number not below the number of keys */
#define POVFS_END_OF_FILE 9          /* no next or previous record */
#define POVFS_NO_CURRENT_RECORD 10   /* no valid position */
#define POVFS_OUT_OF_MEMORY 11       /* also: attribute area too small */
#define POVFS_DUPLICATE_ALTERNATE 12 /* success, with a duplicate alternate key */
#define POVFS_OUT_OF_SEQUENCE 13     /* primary key below the previous one */
#define POVFS_RECORD_TOO_SHORT 14    /* record ends before the end of the last key */
#define POVFS_ACCESS_DENIED 15       /* also: header cannot be read */
#define POVFS_FILE_EXISTS 16         /* indexed create with POVFS_ISAM_CREATE_NEW */
#define POVFS_LOCK_VIOLATION 17
#define POVFS_SHARING_VIOLATION 18   /* opened elsewhere in a mode that excludes this one */
#define POVFS_NOT_OUR_FILE 21        /* wrong tag, header length or version */
#define POVFS_BAD_KEY_COUNT 22       /* indexed create with keys outside 1..255 */
#define POVFS_PAGE_SIZE_MISMATCH 23  /* older-version indexed file */
#define POVFS_OLD_RECORD_TOO_LONG 24 /* older-version indexed file, records above 65536 */
#define POVFS_SEQUENTIAL_FILE 25     /* a sequential file opened as an indexed one */
#define POVFS_NAME_TOO_LONG 29       /* sequential: file name too long */
#define POVFS_FILE_DAMAGED 30        /* indexed: a record does not carry the key that led to it,
                                        or the file cannot be brought back to a sound state */
#define POVFS_INDEXED_FILE 1000      /* an indexed file opened as a sequential one */

/* Sequential files. */
int16_t _povpSeqFS(int16_t request, void** handle, void* data, uint32_t* length, char* nameOrKey,
                   uint8_t option);
/* Indexed files. */
int16_t _povpIsam(int16_t request, void** handle, void* data, uint32_t* length, char* nameOrKey,
                  uint8_t option);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* POVROQFS_H */
