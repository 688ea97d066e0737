// main.cpp -- sfx-build: turns a Zip archive or a folder into a self-extractor.
#include <iostream>

#include "cli/cli.h"
#include "system/host_os.h"

int main(int argc, char** argv) {
    bool terminal = sfxbuild::HostPrepareConsole();
    std::vector<std::string> args = sfxbuild::HostArguments(argc, argv);
    return sfxbuild::RunBuilder(args, sfxbuild::DefaultStubPath(), std::cout, std::cerr, terminal);
}
