// qelmsgfile SOURCE OUTPUT: builds a binary message file from its text source.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "message_source.h"
#include "platform/whole_file.h"

namespace {

// Prefix of every diagnostic and of the version line, so failures read "qelmsgfile: cannot read
// FILE: reason".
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

// Prints one failed read or write as "qelmsgfile: cannot WHAT NAME: reason" and returns 1, the
// status the help text gives for such failures, so main can return its result directly.
int cannot(const char* what, const char* name, const std::string& reason) {
    std::fprintf(stderr, "%s: cannot %s %s: %s\n", kProgram, what, name, reason.c_str());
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
    // Checked only after --help and --version, so each of those is accepted alone, while any other
    // argument count, including a single unknown option, exits with 2.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT (--help tells more)\n", kProgram);
        return 2;
    }
    std::string source;
    std::string reason;
    if (!qel::platform::readWholeFile(argv[1], source, reason))
        return cannot("read", argv[1], reason);
    std::vector<qel::msgfile::SourceError> errors;
    const auto messages = qel::msgfile::parseSource(source, errors);
    // Every problem is printed before the exit status is chosen, so one run lists all bad lines,
    // each as SOURCE:LINE: problem.
    for (const auto& error : errors)
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.problem.c_str());
    // OUTPUT is written only when the source had no errors at all, so a faulty source never
    // produces a partial message file.
    if (!errors.empty()) return 1;
    const std::string bytes = qel::msgfile::buildMessageFile(messages);
    // std::as_bytes views the string's characters as bytes in place; the whole file is handed over
    // in one call.
    if (!qel::platform::writeWholeFile(argv[2], std::as_bytes(std::span(bytes)), reason))
        return cannot("write", argv[2], reason);
    return 0;
}
