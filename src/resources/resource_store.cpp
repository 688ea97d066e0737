/*
 * resource_store.cpp -- unpacking the packed string table and main dialog
 * template into the ResourceStore, and PackedString.
 *
 * The packed blocks go through the program's own InflateEngine in
 * memory-target mode: input straight from the packed bytes, output straight
 * into the caller's block, with no CRC, write, progress or message pump.
 */
#include "resources/resource_store.h"

#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_state.h"

BYTE *resourceStore;

void UnpackBlock(const BYTE *packed, DWORD size, BYTE *block, DWORD blockSize)
{
    reader.inputCursor = packed;
    reader.inputAvail = (LONG)size;
    /* No entry is open: the reader must never turn to archiveFile for more. */
    sfx.localHeader.remaining = 0;
    stage.writePointer = block;
    stage.memoryEnd = block + blockSize;
    stage.chunkUsed = 0;
    stage.memoryTarget = 1;
    InflateStream(); /* a short or damaged image is not detected here */
    stage.memoryTarget = 0;
    reader.inputCursor = 0;
}

void UnpackResources(void)
{
    BYTE *local = (BYTE *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, RESOURCE_STORE_SIZE);
    if (!local)
        FatalHeaderCorrupt();
    local[RESOURCE_IMAGE_LIMIT] = RESOURCE_GUARD_0;
    local[RESOURCE_IMAGE_LIMIT + 1] = RESOURCE_GUARD_1;

    /* The bound stops a runaway stream at the guard bytes; the guard test
     * stays as the second line of defence. */
    UnpackBlock(packedBlock1, packedBlock1Size, local, RESOURCE_IMAGE_LIMIT);
    if (local[RESOURCE_IMAGE_LIMIT] != RESOURCE_GUARD_0 || local[RESOURCE_IMAGE_LIMIT + 1] != RESOURCE_GUARD_1)
        FatalHeaderCorrupt();

    /* The strings are kept in the OEM code page; the template after them is
     * binary and stays as it is. */
    OemToCharBuffA((LPCSTR)local, (LPSTR)local, packedIndex[RES_MAIN_DIALOG]);

    /* Without memory for the store the program cannot go on; it ends the
     * same way as when the first block could not be had. */
    BYTE *global = (BYTE *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, RESOURCE_STORE_SIZE);
    if (!global) {
        LocalFree(local);
        FatalHeaderCorrupt();
    }
    CopyBytes(global, local, RESOURCE_STORE_SIZE);
    resourceStore = global;
    LocalFree(local);
}

const char *PackedString(int n) { return (const char *)(resourceStore + packedIndex[n]); }
