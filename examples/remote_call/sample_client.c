/* A client program as the generator writes them: it opens a session, calls ORDCALC
 * through the linkage table sample.lnk (communication type DIRECT: the program runs in
 * this process), commits the unit of work, closes the session and prints what came back. */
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

int main(void) {
    Cmcomp err;
    memset(&err, 0, sizeof err);
    SessionBlock* session = NULL;
    int32_t forceNew = 1;
    if (CMINIT(&session, &err, 0, &forceNew) != 0) {
        printError("CMINIT", &err);
        return 1;
    }

    char item[ITEM_LENGTH];
    memset(item, ' ', sizeof item);
    memcpy(item, "blue widget", 11);
    int32_t quantity = 3;
    unsigned char total[TOTAL_DIGITS];
    memset(total, 0xF0, sizeof total);

    void* data[] = {item, &quantity, total};
    ParmDescriptionByte* descriptions[] = {itemDescription, quantityDescription, totalDescription};

    /* The program names its generation linkage table; the entry there binds the call. */
    LinkageEntry linkage;
    memset(&linkage, 0, sizeof linkage);
    linkage.version = 1;
    strcpy(linkage.LinkageTableName, "sample.lnk");

    int32_t result = CMCALL(session, "ORDCALC", 3, data, descriptions, &linkage, &err);
    if (result != 0) {
        printError("CMCALL", &err);
        CMCLOSE(session, &err);
        return 1;
    }
    if (CMCOMMIT(session, &err) != 0) {
        printError("CMCOMMIT", &err);
        CMCLOSE(session, &err);
        return 1;
    }
    CMCLOSE(session, &err);

    long cents = 0;
    for (int i = 0; i < TOTAL_DIGITS; ++i) cents = cents * 10 + (total[i] & 0x0F);
    printf("item:     %.*s\n", ITEM_LENGTH, item);
    printf("quantity: %d\n", (int)quantity);
    printf("total:    %ld.%02ld\n", cents / 100, cents % 100);
    return 0;
}
