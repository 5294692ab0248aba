/* Conversion table layouts shared by the conversion driver, the call API library and
 * the table modules.
 *
 *  - ConvTable:       the static record a table module hands out from CONVEP.
 *  - ConvTableFile:   the first 672 bytes of a table file (<name>.CTB), byte-exact on disk.
 *  - TableDescriptor: one direction of a loaded table, filled by the readers.
 *
 * Records holding pointers keep their field order with the platform's 8-byte pointers
 * and natural alignment; every offset is checked below. Usable from C and C++. */
#ifndef QEL_TABLES_CONV_TABLE_H
#define QEL_TABLES_CONV_TABLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QEL_TABLE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QEL_TABLE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Signatures: a module record carries QEL_CONV_TABLE_SIGNATURE; a table file starts with
 * QEL_CONV_TABLE_FILE_SIGNATURE, compared without regard to case. */
#define QEL_CONV_TABLE_SIGNATURE "TUQAHCTB"
#define QEL_CONV_TABLE_FILE_SIGNATURE "TUQASCTB"
#define QEL_CONV_TABLE_FILE_SIZE 672
#define QEL_CONV_TABLE_FILE_SUFFIX ".CTB"
#define QEL_CONV_TABLE_ENTRY "CONVEP"

/* Code set types. The module record holds them binary (0, 1, 2); table files and
 * descriptors hold the characters '0', '1', '2' (binary value + 0x30). */
#define QEL_CODE_SET_EBCDIC 0
#define QEL_CODE_SET_INTEL 1
#define QEL_CODE_SET_UNIX 2

/* One double-byte row: 256 entries indexed by the second byte, each entry the two
 * output bytes in output order. */
typedef struct ConvDoubleRow {
    unsigned char entry[256][2];
} ConvDoubleRow;
QEL_TABLE_STATIC_ASSERT(sizeof(ConvDoubleRow) == 512, "ConvDoubleRow size");

/* A row array: 256 row pointers indexed by the first byte; null where the byte does
 * not start a double-byte character. Readers hold it as `const ConvDoubleRow* const*`. */
#define QEL_DOUBLE_ROW_COUNT 256

/* The record returned by a table module's CONVEP. The text fields identify the table
 * to a person; readers use the fields from clientToServerSingle on. */
typedef struct ConvTable {
    char signature[8];                                /* "TUQAHCTB" */
    char name[8];                                     /* table name, lower case */
    char date[8];                                     /* "MM/DD/YY" */
    char level[4];                                    /* "A0  " */
    const unsigned char* clientToServerSingle;        /* 256 bytes, by client byte */
    const unsigned char* serverToClientSingle;        /* 256 bytes, by server byte */
    const ConvDoubleRow* const* clientToServerDouble; /* 256 row pointers */
    const ConvDoubleRow* const* serverToClientDouble; /* 256 row pointers */
    unsigned char clientToServerSubstitute[2];        /* in output order */
    unsigned char serverToClientSubstitute[2];
    unsigned char clientCodeSet; /* binary: 1 */
    unsigned char serverCodeSet; /* binary: 0 EBCDIC, 1 Intel, 2 Unix */
    unsigned char reserved[6];   /* zero */
} ConvTable;

QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, signature) == 0x00, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, name) == 0x08, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, date) == 0x10, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, level) == 0x18, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, clientToServerSingle) == 0x20, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, serverToClientSingle) == 0x28, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, clientToServerDouble) == 0x30, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, serverToClientDouble) == 0x38, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, clientToServerSubstitute) == 0x40, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, serverToClientSubstitute) == 0x42, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, clientCodeSet) == 0x44, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, serverCodeSet) == 0x45, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTable, reserved) == 0x46, "ConvTable layout");
QEL_TABLE_STATIC_ASSERT(sizeof(ConvTable) == 0x50, "ConvTable size");

/* Entry point of a table module: returns the module's static record (never freed). */
typedef const ConvTable* (*ConvTableEntry)(void);

/* The table file as stored: 672 bytes, no pointers, byte-exact. Code page numbers are
 * 4 ASCII digits; layout attributes 8 hexadecimal digits. */
typedef struct ConvTableFile {
    char signature[8];                 /* 0x000 "TUQASCTB", any case */
    char ident[20];                    /* 0x008 identifying text, not read */
    char serverSingleCodePage[4];      /* 0x01C */
    char clientSingleCodePage[4];      /* 0x020 */
    char serverDoubleCodePage[4];      /* 0x024 */
    char clientDoubleCodePage[4];      /* 0x028 */
    char reserved02C[4];               /* 0x02C */
    char clientCodeSet;                /* 0x030 '1' */
    char serverCodeSet;                /* 0x031 '0', '1' or '2' */
    char reserved032[11];              /* 0x032 */
    char bidirectional;                /* 0x03D '1': text needs the layout transform */
    char reserved03E;                  /* 0x03E */
    char hasSingleTables;              /* 0x03F '1': the file carries its own tables */
    char reserved040[10];              /* 0x040 */
    char serverLayout[8];              /* 0x04A */
    char clientLayout[8];              /* 0x052 */
    char reserved05A[70];              /* 0x05A */
    unsigned char clientToServer[256]; /* 0x0A0 */
    unsigned char serverToClient[256]; /* 0x1A0 */
} ConvTableFile;

QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, signature) == 0x000, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, ident) == 0x008, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, serverSingleCodePage) == 0x01C,
                        "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, clientSingleCodePage) == 0x020,
                        "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, serverDoubleCodePage) == 0x024,
                        "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, clientDoubleCodePage) == 0x028,
                        "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, reserved02C) == 0x02C, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, clientCodeSet) == 0x030, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, serverCodeSet) == 0x031, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, reserved032) == 0x032, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, bidirectional) == 0x03D, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, reserved03E) == 0x03E, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, hasSingleTables) == 0x03F, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, reserved040) == 0x040, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, serverLayout) == 0x04A, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, clientLayout) == 0x052, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, reserved05A) == 0x05A, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, clientToServer) == 0x0A0, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(offsetof(ConvTableFile, serverToClient) == 0x1A0, "ConvTableFile layout");
QEL_TABLE_STATIC_ASSERT(sizeof(ConvTableFile) == QEL_CONV_TABLE_FILE_SIZE, "ConvTableFile size");

/* Details of the last local conversion failure; owned by the call API library. */
struct ConvErrorDetail;

/* The layout transform entry of the layout services module:
 * (object, input, input length, output area, in/out output length, four more unused). */
typedef int (*ConvLayoutTransform)(void* layoutObject, const void* input, size_t inputLength,
                                   void* output, size_t* outputLength, size_t* inputToOutput,
                                   size_t* outputToInput, unsigned char* properties,
                                   size_t* inputIndex);

/* One direction of a loaded table. "source" and "target" are the sides this direction
 * converts from and to. The readers own the descriptor; the tables it points to belong
 * to the module (static data) or to the reader's copy of the table file. */
typedef struct TableDescriptor {
    int32_t sourceSingleCodePage; /* code page numbers read from a table file */
    int32_t targetSingleCodePage;
    int32_t sourceDoubleCodePage;
    int32_t targetDoubleCodePage;
    uint32_t inLayout;                /* layout attributes of the source (bidirectional text) */
    uint32_t outLayout;               /* layout attributes of the target */
    const unsigned char* singleTable; /* 256 bytes, or null */
    const ConvDoubleRow* const* doubleRows; /* 256 row pointers, or null */
    unsigned char doubleSubstitute[2];      /* written where a row is missing */
    unsigned char pad;                      /* target blank: 0x40 EBCDIC, else 0x20 */
    char sourceType;                        /* '0' EBCDIC, '1' Intel, '2' Unix */
    char targetType;
    unsigned char itemType; /* working fields of the local conversion */
    unsigned char* itemData;
    uint32_t workLength; /* length being converted; after MIX the converted length */
    uint32_t itemLength; /* declared length */
    unsigned char* workBuffer;
    struct ConvErrorDetail* errorDetail;
    int16_t layoutKind; /* 0 none, 1 Arabic, 2 Hebrew; cleared on table selection */
    int32_t transformAfter;
    int32_t transformBefore;
    int32_t swapBinary;
    int32_t swapHalves;
    int32_t hasSingle; /* client-to-server single-byte table present (both descriptors) */
    int32_t hasDouble; /* client-to-server double-byte rows present (both descriptors) */
    int32_t noLayout;
    void* layoutObject; /* object of the layout services module */
    ConvLayoutTransform transformEntry;
} TableDescriptor;

QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, sourceSingleCodePage) == 0,
                        "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, targetSingleCodePage) == 4,
                        "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, sourceDoubleCodePage) == 8,
                        "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, targetDoubleCodePage) == 12,
                        "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, inLayout) == 16, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, outLayout) == 20, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, singleTable) == 24, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, doubleRows) == 32, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, doubleSubstitute) == 40,
                        "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, pad) == 42, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, sourceType) == 43, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, targetType) == 44, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, itemType) == 45, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, itemData) == 48, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, workLength) == 56, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, itemLength) == 60, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, workBuffer) == 64, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, errorDetail) == 72, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, layoutKind) == 80, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, transformAfter) == 84, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, transformBefore) == 88, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, swapBinary) == 92, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, swapHalves) == 96, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, hasSingle) == 100, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, hasDouble) == 104, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, noLayout) == 108, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, layoutObject) == 112, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(offsetof(TableDescriptor, transformEntry) == 120, "TableDescriptor layout");
QEL_TABLE_STATIC_ASSERT(sizeof(TableDescriptor) == 128, "TableDescriptor size");

#endif /* QEL_TABLES_CONV_TABLE_H */
