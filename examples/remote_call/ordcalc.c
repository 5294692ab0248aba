/* The called program of the sample: ORDCALC prices an order line.
 *
 * Parameters, as the client describes them:
 *   1  item text, 24 characters (CHA): upper-cased and marked as priced
 *   2  quantity, 4-byte binary (BIN)
 *   3  line total in cents, 9-digit zoned decimal (NUM): written by the program
 *
 * ORDCALC runs on the client's own formats: ASCII text, little-endian binary and zoned
 * decimal with the ASCII zone 3 ('0' to '9', the positive sign being the plain zone).
 * ORDHOST does the same work on the host's formats: EBCDIC text, big-endian binary,
 * zoned decimal with the EBCDIC zone F. It is called through a linkage entry that names a
 * conversion table, so the conversion driver has turned the client's data into that
 * form before the call and turns it back after it.
 *
 * The module also offers QELCOMMIT and QELROLLBACK, which the DIRECT driver calls at the
 * end of every unit of work in which ORDCALC ran. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <qel40api.h>

#define UNIT_PRICE_CENTS 1250
#define ITEM_LENGTH 24
#define TOTAL_DIGITS 9

#define SAMPLE_EXPORT __attribute__((visibility("default")))

static int32_t pricedLines = 0;

#define ASCII_ZONE 0x30
#define EBCDIC_ZONE 0xF0

/* Writes `value` as zoned decimal digits, every byte (the last, which carries the
 * positive sign, too) with `zone` in its high half. */
static void putZoned(unsigned char* field, int digits, int64_t value, unsigned char zone) {
    for (int i = digits - 1; i >= 0; --i) {
        field[i] = (unsigned char)(zone | (value % 10));
        value /= 10;
    }
}

SAMPLE_EXPORT int32_t ORDCALC(int32_t count, void** data, const unsigned char** descriptions,
                              Cmcomp* err) {
    (void)descriptions;
    if (count != 3) {
        err->returnCode = 8;
        err->reasonCode = 7065;
        err->insertCount = 0;
        return 8;
    }
    char* item = (char*)data[0];
    int32_t quantity;
    memcpy(&quantity, data[1], sizeof quantity);

    for (int i = 0; i < ITEM_LENGTH; ++i)
        if (item[i] >= 'a' && item[i] <= 'z') item[i] = (char)(item[i] - 'a' + 'A');
    static const char mark[] = " PRICED";
    int end = ITEM_LENGTH;
    while (end > 0 && item[end - 1] == ' ') --end;
    if (end + (int)sizeof mark - 1 <= ITEM_LENGTH) memcpy(item + end, mark, sizeof mark - 1);

    putZoned((unsigned char*)data[2], TOTAL_DIGITS, (int64_t)quantity * UNIT_PRICE_CENTS,
             ASCII_ZONE);
    ++pricedLines;
    err->returnCode = 0;
    err->reasonCode = 0;
    return 0;
}

/* EBCDIC lower-case letters (a-i, j-r, s-z) are the upper-case ones less 0x40. */
static int isEbcdicLower(unsigned char c) {
    return (c >= 0x81 && c <= 0x89) || (c >= 0x91 && c <= 0x99) || (c >= 0xA2 && c <= 0xA9);
}

SAMPLE_EXPORT int32_t ORDHOST(int32_t count, void** data, const unsigned char** descriptions,
                              Cmcomp* err) {
    (void)descriptions;
    if (count != 3) {
        err->returnCode = 8;
        err->reasonCode = 7065;
        err->insertCount = 0;
        return 8;
    }
    unsigned char* item = (unsigned char*)data[0];
    const unsigned char* q = (const unsigned char*)data[1];
    const int32_t quantity = (int32_t)(((uint32_t)q[0] << 24) | ((uint32_t)q[1] << 16) |
                                       ((uint32_t)q[2] << 8) | (uint32_t)q[3]);

    for (int i = 0; i < ITEM_LENGTH; ++i)
        if (isEbcdicLower(item[i])) item[i] = (unsigned char)(item[i] + 0x40);
    static const unsigned char mark[] = {0x40, 0xD7, 0xD9, 0xC9, 0xC3, 0xC5, 0xC4}; /* " PRICED" */
    int end = ITEM_LENGTH;
    while (end > 0 && item[end - 1] == 0x40) --end;
    if (end + (int)sizeof mark <= ITEM_LENGTH) memcpy(item + end, mark, sizeof mark);

    putZoned((unsigned char*)data[2], TOTAL_DIGITS, (int64_t)quantity * UNIT_PRICE_CENTS,
             EBCDIC_ZONE);
    ++pricedLines;
    err->returnCode = 0;
    err->reasonCode = 0;
    return 0;
}

SAMPLE_EXPORT int32_t QELCOMMIT(Cmcomp* err) {
    printf("ORDCALC: unit of work committed (%d line%s priced)\n", (int)pricedLines,
           pricedLines == 1 ? "" : "s");
    pricedLines = 0;
    err->returnCode = 0;
    return 0;
}

SAMPLE_EXPORT int32_t QELROLLBACK(Cmcomp* err) {
    printf("ORDCALC: unit of work rolled back\n");
    pricedLines = 0;
    err->returnCode = 0;
    return 0;
}
