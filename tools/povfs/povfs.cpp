// povfs: info, check, dump, load and rebuild of data files.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fputs("usage: povfs info|check|dump|load|rebuild FILE\n", stderr);
    return 2;
}
