/* Converts an order record to the remote format (EBCDIC, big-endian) and back with
 * CMCONV and the table file EBC037.CTB, without calling anything remote, and prints the
 * record's bytes at each step.
 *
 *   local_convert [TABLE]     the table name (default EBC037) */
#include <qel40api.h>
#include <stdio.h>
#include <string.h>

/* The record: text, a binary count, a zoned amount, a packed code (never converted). */
typedef struct OrderRecord {
    char customer[20];       /* CHA  20 */
    unsigned char count[4];  /* BIN  4, little-endian here */
    char amount[7];          /* NUM  7, zoned: "0012345" is +123.45 with 2 decimals */
    unsigned char code[4];   /* PACK 4 */
} OrderRecord;

/* size, structure name, the four items, end */
static ParmDescriptionByte description[] = {
    DESC_PARM_SIZE, sizeof(OrderRecord), 0, 0, 0,
    DESC_STRUCT_NAME, 'O', 'R', 'D', 'E', 'R', '-', 'R', 'E', 'C', 'O', 'R', 'D', 0, 0, 0, 0, 0, 0,
    CHA, 20, 0,
    BIN, 4, 0,
    NUM, 7, 0,
    PACK, 4, 0,
    DESC_END};

static void show(const char* label, const OrderRecord* record) {
    const unsigned char* bytes = (const unsigned char*)record;
    printf("%-8s", label);
    for (size_t i = 0; i < sizeof *record; ++i) printf("%s%02X", i && i % 4 == 0 ? " " : "", bytes[i]);
    printf("\n");
}

static int convert(const char* table, int32_t direction, OrderRecord* record) {
    ConvRequest request;
    memcpy(request.tag, "CVOD", 4);
    request.word = 1;
    request.direction = direction;
    snprintf(request.tableName, sizeof request.tableName, "%s", table);
    Cmcomp err;
    memset(&err, 0, sizeof err);
    if (CMCONV(NULL, &request, record, description, &err) != 0) {
        char text[1024];
        int32_t size = (int32_t)sizeof text;
        CMGETERROR(&err, &size, text);
        fprintf(stderr, "CMCONV failed: QEL%04d %s\n", (int)err.reasonCode, text);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 2) {
        fprintf(stderr, "usage: local_convert [TABLE]\n");
        return 2;
    }
    const char* table = argc == 2 ? argv[1] : "EBC037";
    OrderRecord record;
    memcpy(record.customer, "Blue Widget Co.     ", 20);
    const unsigned char count[4] = {0x2A, 0, 0, 0}; /* 42 */
    memcpy(record.count, count, 4);
    memcpy(record.amount, "0012345", 7);
    const unsigned char code[4] = {0x00, 0x12, 0x34, 0x5C};
    memcpy(record.code, code, 4);
    const OrderRecord original = record;

    show("local:", &record);
    if (convert(table, QEL_CONV_TO_SERVER, &record) != 0) return 1;
    show("remote:", &record);
    if (convert(table, QEL_CONV_TO_CLIENT, &record) != 0) return 1;
    show("back:", &record);
    if (memcmp(&record, &original, sizeof record) != 0) {
        printf("the record changed on its way back\n");
        return 1;
    }
    printf("round trip with table %s: the record is back byte for byte\n", table);
    return 0;
}
