/*
 * work_buffers.cpp -- the reader's input buffer and the OutputChunk, taken
 * zero-filled from the local heap at start-up, and the release of all three
 * work buffers (with the open files) at the end; and the block the archive
 * is read through.
 */
#include "startup/work_buffers.h"

#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "base/sfx_state.h"

void AllocIoBuffers(void)
{
    reader.inputBuffer = (BYTE *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, INPUT_BUFFER_SIZE);
    /* Without the block, reads go straight to the file: slower, not wrong. */
    sfx.archiveBlock.bytes = (BYTE *)LocalAlloc(LMEM_FIXED, ARCHIVE_BLOCK_SIZE);
    stage.chunk = (BYTE *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, CHUNK_BUFFER_SIZE);
    stage.writePointer = stage.chunk;
    stage.chunkUsed = 0;
}

/* LocalFree takes a null pointer and does nothing with it. */
static void FreeBuffer(BYTE **buffer)
{
    LocalFree(*buffer);
    *buffer = 0;
}

static void CloseFile(HFILE *file)
{
    if (*file) {
        _lclose(*file);
        *file = 0;
    }
}

void FreeWorkBuffers(void)
{
    FreeBuffer(&inflateState.window);
    FreeBuffer(&reader.inputBuffer);
    FreeBuffer(&sfx.archiveBlock.bytes);
    FreeBuffer(&stage.chunk);
    stage.writePointer = 0;
    reader.inputCursor = 0;
    reader.inputAvail = 0;
    CloseFile(&sfx.archiveFile);
    CloseFile(&sfx.outputFile);
}
