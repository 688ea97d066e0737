/*
 * fuzz_support.cpp -- settings every fuzz target shares, linked into each.
 *
 * Speed and memory, measured with 60 s runs on this machine:
 * - The host emulation keeps its files under TMPDIR, and fuzz_walk makes a
 *   fresh tree for every input (the program file, the unzip-to folder and
 *   what it extracts).  On the disk that cost a directory create and remove
 *   with journal writes per input; in memory (/dev/shm) it is a few system
 *   calls.  We pick /dev/shm when TMPDIR is not set.
 * - AddressSanitizer keeps freed blocks out of use for a while to catch late
 *   uses (256 MiB by default).  Every input allocates and frees its decoding
 *   tables, so the quarantine grew to its full size within a minute and each
 *   new block came from fresh pages.  32 MiB still holds the blocks of
 *   thousands of inputs.
 */
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

extern "C" const char *__asan_default_options(void) { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    struct stat st;
    const char *tmp = getenv("TMPDIR");
    if ((!tmp || !*tmp) && stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 1);
    return 0;
}
