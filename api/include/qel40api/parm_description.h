/* Parameter descriptions: the byte-coded description that comes with every parameter of
 * a call. Each code is one byte followed by its operand; operands are little-endian.
 * A description starts with DESC_PARM_SIZE and ends with DESC_END. */
#ifndef QEL40API_PARM_DESCRIPTION_H
#define QEL40API_PARM_DESCRIPTION_H

#ifdef __cplusplus
extern "C" {
#endif

/* A description is a byte string; entries take pointers to its first byte. */
typedef unsigned char ParmDescription; /* same byte type as ParmDescriptionByte */

/* Header codes; the byte count of each, code included, is in the comment. */
enum {
    DESC_NO_LAYOUT = 0xF2,       /* 1: character items skip the bidirectional layout */
    DESC_PARM_SIZE = 0xF3,       /* 5: 32-bit byte length of the parameter data */
    DESC_TOTAL_OUT = 0xF4,       /* 3: receives the total converted (local conversion) */
    DESC_LL_BOUND = 0xF5,        /* 6: FieldRef of a length field counting from itself */
    DESC_PREFIX_SKIP6 = 0xF6,    /* 1: items preceded by 6 skipped bytes and a 2-byte BIN */
    DESC_PREFIX_TWO_BIN = 0xF7,  /* 1: items preceded by two 2-byte BIN fields */
    DESC_SPARE = 0xF8,           /* 3: carried and skipped */
    DESC_LENGTH_BOUND = 0xF9,    /* 6: FieldRef of the field holding the data length */
    DESC_INLINE_BOUND = 0xFA,    /* 3: 16-bit data length */
    DESC_OCCURS_COUNT = 0xFB,    /* 6: FieldRef of the occurrence count */
    DESC_GROUP_DEPENDING = 0xFC, /* 5: item count, maximum occurrences */
    DESC_GROUP_FIXED = 0xFD,     /* 5: item count, occurrences */
    DESC_STRUCT_NAME = 0xFE,     /* 19: 18-byte NUL-padded structure name */
    DESC_END = 0xFF              /* 1 */
};

/* Byte lengths of the elements, code included. */
enum {
    DESC_PARM_SIZE_LENGTH = 5,
    DESC_FIELD_REF_LENGTH = 5, /* 16-bit offset, 8-bit item type, 16-bit length */
    DESC_STRUCT_NAME_LENGTH = 19,
    DESC_GROUP_LENGTH = 5,
    DESC_PLAIN_ITEM_LENGTH = 3, /* type code, 16-bit length */
    DESC_WIDE_ITEM_LENGTH = 7   /* type code, server length, second value, client length */
};

/* Item type codes. */
enum {
    BIN = 1,
    CHA = 2,
    DBCS = 3,
    HEX = 4,
    MIX = 5,
    NUM = 6,
    NUMC = 7,
    PACK = 8,
    PACF = 9,
    CHA8_BIN4 = 10,
    BIN_AS_SIGNED_PICTURE = 17,
    NUM_AS_SIGNED_PICTURE = 22,
    NUMC_AS_SIGNED_PICTURE = 23,
    PACK_AS_SIGNED_PICTURE = 24,
    PACF_AS_SIGNED_PICTURE = 25,
    BIN_AS_FLOAT = 33,
    NUM_AS_FLOAT = 38,
    NUMC_AS_FLOAT = 39,
    PACK_AS_FLOAT = 40,
    PACF_AS_FLOAT = 41,
    BIN_AS_DOUBLE = 49,
    NUM_AS_DOUBLE = 54,
    NUMC_AS_DOUBLE = 55,
    PACK_AS_DOUBLE = 56,
    PACF_AS_DOUBLE = 57
};

/* Size of the status trailer that follows the packed parameters of a generated server
 * program: 4 bytes not examined, then two 4-byte packed status numbers. */
enum { QEL_STATUS_TRAILER_LENGTH = 12 };

#ifdef __cplusplus
}
#endif

#endif
