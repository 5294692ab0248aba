/* A client program as the generator writes them: it opens a session, calls ORDCALC
 * through the linkage table sample.lnk (communication type DIRECT: the program runs in
 * this process), then ORDHOST, the same program written for an EBCDIC host, with a
 * linkage record of version 2 so that its parameters are converted; it commits the unit
 * of work, closes the session and prints what came back from each call.
 *
 *   qel_sample_client [LINKAGE-TABLE]
 *
 * names another generation linkage table: sample_network.lnk binds both programs to the
 * program server qelserver (communication type TCPIP). */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <qel40api.h>

#define ITEM_LENGTH 24
#define TOTAL_DIGITS 9

/* Parameter descriptions: size code with the data length, one item, end code. */
static unsigned char itemDescription[] = {DESC_PARM_SIZE, ITEM_LENGTH, 0,       0, 0, CHA,
                                          ITEM_LENGTH,    0,           DESC_END};
static unsigned char quantityDescription[] = {DESC_PARM_SIZE, 4, 0, 0, 0, BIN, 4, 0, DESC_END};
static unsigned char totalDescription[] = {
    DESC_PARM_SIZE, TOTAL_DIGITS, 0, 0, 0, NUM, TOTAL_DIGITS, 0, DESC_END};

static void printError(const char* what, Cmcomp* err) {
    char text[1024];
    int32_t size = (int32_t)sizeof text;
    text[0] = '\0';
    CMGETERROR(err, &size, text);
    fprintf(stderr, "%s failed: return code %d, reason %d: %s\n", what, (int)err->returnCode,
            (int)err->reasonCode, text);
}

struct OrderLine {
    char item[ITEM_LENGTH];
    int32_t quantity;
    unsigned char total[TOTAL_DIGITS];
};

/* Calls `program` for one order line; version 2 makes the library convert the data. */
static int callProgram(SessionBlock* session, const char* program, int32_t version,
                       const char* linkageTable, struct OrderLine* line, Cmcomp* err) {
    memset(line->item, ' ', sizeof line->item);
    memcpy(line->item, "blue widget", 11);
    line->quantity = 3;
    memset(line->total, '0', sizeof line->total);

    void* data[] = {line->item, &line->quantity, line->total};
    ParmDescriptionByte* descriptions[] = {itemDescription, quantityDescription, totalDescription};

    /* The program names its generation linkage table; the entry there binds the call. */
    LinkageEntry linkage;
    memset(&linkage, 0, sizeof linkage);
    linkage.version = version;
    strncpy(linkage.LinkageTableName, linkageTable, sizeof linkage.LinkageTableName - 1);
    return CMCALL(session, program, 3, data, descriptions, &linkage, err);
}

/* Prints what came back; returns 0, or 1 when the total is not ASCII zoned digits
 * ('0' to '9'), which is what this client's own format wants. */
static int printLine(const char* program, const struct OrderLine* line) {
    printf("%s\n", program);
    printf("item:     %.*s\n", ITEM_LENGTH, line->item);
    printf("quantity: %d\n", (int)line->quantity);
    long cents = 0;
    for (int i = 0; i < TOTAL_DIGITS; ++i) {
        const unsigned char digit = line->total[i];
        if (digit < '0' || digit > '9') {
            fprintf(stderr, "%s: byte %d of the total is X'%02X', not an ASCII digit\n", program,
                    i + 1, digit);
            return 1;
        }
        cents = cents * 10 + (digit - '0');
    }
    printf("total:    %ld.%02ld\n", cents / 100, cents % 100);
    return 0;
}

int main(int argc, char** argv) {
    const char* linkageTable = argc > 1 ? argv[1] : "sample.lnk";
    if (strlen(linkageTable) >= sizeof(((LinkageEntry*)0)->LinkageTableName)) {
        fprintf(stderr, "the linkage table name %s is longer than 79 characters\n", linkageTable);
        return 2;
    }
    Cmcomp err;
    memset(&err, 0, sizeof err);
    SessionBlock* session = NULL;
    int32_t forceNew = 1;
    if (CMINIT(&session, &err, 0, &forceNew) != 0) {
        printError("CMINIT", &err);
        return 1;
    }

    struct OrderLine local, host;
    if (callProgram(session, "ORDCALC", 1, linkageTable, &local, &err) != 0) {
        printError("CMCALL ORDCALC", &err);
        CMCLOSE(session, &err);
        return 1;
    }
    if (callProgram(session, "ORDHOST", 2, linkageTable, &host, &err) != 0) {
        printError("CMCALL ORDHOST", &err);
        CMCLOSE(session, &err);
        return 1;
    }
    if (CMCOMMIT(session, &err) != 0) {
        printError("CMCOMMIT", &err);
        CMCLOSE(session, &err);
        return 1;
    }
    CMCLOSE(session, &err);

    const int wrongLocal = printLine("ORDCALC", &local);
    const int wrongHost = printLine("ORDHOST (converted to EBCDIC and back)", &host);
    return wrongLocal || wrongHost ? 1 : 0;
}
