// qelmsgfile SOURCE OUTPUT: builds a binary message file from its text source.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "message_source.h"

namespace {

constexpr const char* kProgram = "qelmsgfile";

constexpr const char* kHelp =
    "Usage: qelmsgfile SOURCE OUTPUT\n"
    "Builds the binary message file OUTPUT (such as QELENU.TAB) from its text source.\n"
    "\n"
    "SOURCE holds one message a line: four digits, blanks, then the text (at most 250\n"
    "characters), in which %1 to %9 mark where the error's inserts go. Blank lines and\n"
    "lines that start with '#' are skipped; a number may appear once.\n"
    "\n"
    "CMGETERROR reads QEL<language>.TAB, where the language is the value of XRARNLS (ENU\n"
    "when unset), from the program's directory, the current directory or a directory of\n"
    "PATH. Example: qelmsgfile QELDEU.txt QELDEU.TAB\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when OUTPUT was written, 1 when SOURCE has errors (each shown as\n"
    "SOURCE:LINE: problem) or a file cannot be read or written, 2 for wrong arguments.\n";

// The whole file, or false with errno telling why.
bool readFile(const char* name, std::string& text) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    char buffer[8192];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    errno = readError;
    return !failed;
}

// Writes all bytes, or returns false with errno telling why (a full disk shows at close).
bool writeFile(const char* name, std::string_view bytes) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeError = errno;
    if (std::fclose(file) != 0) return false;
    errno = writeError;
    return written;
}

int cannot(const char* what, const char* name) {
    std::fprintf(stderr, "%s: cannot %s %s: %s\n", kProgram, what, name, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", kProgram, QEL_VERSION);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT (--help tells more)\n", kProgram);
        return 2;
    }
    std::string source;
    if (!readFile(argv[1], source)) return cannot("read", argv[1]);
    std::vector<qel::msgfile::SourceError> errors;
    const auto messages = qel::msgfile::parseSource(source, errors);
    for (const auto& error : errors)
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.problem.c_str());
    if (!errors.empty()) return 1;
    if (!writeFile(argv[2], qel::msgfile::buildMessageFile(messages)))
        return cannot("write", argv[2]);
    return 0;
}
