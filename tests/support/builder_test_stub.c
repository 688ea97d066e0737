/*
 * builder_test_stub.c -- a minimal 32-bit Windows program for the builder's
 * tests: it holds a 58-byte configuration record behind the 8-byte
 * signature, as the real program does, and nothing else of interest.
 * Built at test time with i686-w64-mingw32-gcc.
 */
#include <windows.h>

#include "format/sfx_config_record.h"

volatile unsigned char sfxConfigRecord[SFX_CONFIG_SIZE] = {SFX_CONFIG_SIGNATURE_BYTES};

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    return sfxConfigRecord[12];
}
