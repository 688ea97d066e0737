/*
 * resource_store.cpp -- unpacking the packed string table and main dialog
 * template into the ResourceStore, and PackedString.
 *
 * The packed blocks go through the program's own InflateEngine memory to
 * memory: input the packed bytes and nothing more (no fill), output copied
 * into the caller's block, with no CRC, write, progress or message pump.
 */
#include "resources/resource_store.h"

#include "inflate/inflate.h"
#include "base/bytes.h"
#include "base/fatal.h"

BYTE *resourceStore;

/* Where UnpackBlock's output goes next, and the end of its block. */
static BYTE *unpackAt;
static BYTE *unpackEnd;

/* The decoder's flush while a block unpacks.  A stream that unpacks to more
 * than the block holds is damaged: not one byte lands past the block. */
static void UnpackOutput(const BYTE *from, WORD count)
{
    if (count > (DWORD)(unpackEnd - unpackAt))
        FatalHeaderCorrupt();
    CopyBytes(unpackAt, from, count);
    unpackAt += count;
}

void UnpackBlock(const BYTE *packed, DWORD size, BYTE *block, DWORD blockSize)
{
    unpackAt = block;
    unpackEnd = block + blockSize;
    inflateState.next = packed;
    inflateState.avail = (LONG)size;
    inflateState.fill = 0;
    inflateState.flush = UnpackOutput;
    if (InflateStream(&inflateState) != INFLATE_DONE)
        FatalHeaderCorrupt();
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
