/* Writes the conversion table file EBC037.CTB: Latin-1 text on this side, EBCDIC code
 * page 037 on the remote side, both single-byte tables taken from the system's iconv.
 *
 *   make_ebcdic_table [FOLDER]     writes FOLDER/EBC037.CTB (default: the current folder)
 *
 * The file is found along the run time's search path (the program's folder, the current
 * folder, PATH) by the name a conversion request gives: "EBC037". */
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <tables/conv_table.h>

/* Fills `table` with iconv's mapping of every byte from one code page to the other; a
 * byte without a counterpart maps to `substitute`. */
static int fillTable(const char* from, const char* to, unsigned char* table,
                     unsigned char substitute) {
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) {
        perror("iconv_open");
        return -1;
    }
    for (int b = 0; b < 256; ++b) {
        char in = (char)b, out = 0;
        char* inPtr = &in;
        char* outPtr = &out;
        size_t inLeft = 1, outLeft = 1;
        iconv(cd, NULL, NULL, NULL, NULL);
        table[b] = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == (size_t)-1
                       ? substitute
                       : (unsigned char)out;
    }
    iconv_close(cd);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 2) {
        fprintf(stderr, "usage: make_ebcdic_table [FOLDER]\n");
        return 2;
    }
    ConvTableFile file;
    memset(&file, ' ', sizeof file);
    memcpy(file.signature, QEL_CONV_TABLE_FILE_SIGNATURE, 8);
    memcpy(file.ident, "LATIN-1 / EBCDIC 037", 20);
    memcpy(file.serverSingleCodePage, "0037", 4);
    memcpy(file.clientSingleCodePage, "0819", 4);
    file.clientCodeSet = '1';
    file.serverCodeSet = '0'; /* EBCDIC */
    file.bidirectional = '0';
    file.hasSingleTables = '1';
    if (fillTable("ISO-8859-1", "IBM037", file.clientToServer, 0x3F) != 0 ||
        fillTable("IBM037", "ISO-8859-1", file.serverToClient, 0x1A) != 0)
        return 1;

    char path[4096];
    snprintf(path, sizeof path, "%s/EBC037.CTB", argc == 2 ? argv[1] : ".");
    FILE* out = fopen(path, "wb");
    if (out == NULL || fwrite(&file, sizeof file, 1, out) != 1 || fclose(out) != 0) {
        perror(path);
        return 1;
    }
    printf("wrote %s\n", path);
    return 0;
}
