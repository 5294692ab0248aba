// qelmsgfile SOURCE OUTPUT: builds a binary message file from its text source.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "message_source.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE.txt OUTPUT.TAB\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    std::vector<qel::msgfile::SourceError> errors;
    const auto messages = qel::msgfile::parseSource(source, errors);
    for (const auto& error : errors)
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.problem.c_str());
    if (!errors.empty()) return 1;
    const std::string bytes = qel::msgfile::buildMessageFile(messages);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
