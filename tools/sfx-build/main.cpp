// main.cpp -- sfx-build: turns a Zip archive or a folder into a self-extractor.
#include <unistd.h>

#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return sfxbuild::RunBuilder(args, sfxbuild::DefaultStubPath(), std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
