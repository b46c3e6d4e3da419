// Writes tesk's man page from the same description as `tesk --help`:
//   TeskAppMakeManPage OUT.1

#include <cstdio>
#include <fstream>

#include "TeskCommandLine.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.1\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << TeskCommandLine::manPage();
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
