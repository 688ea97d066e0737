/*
 * work_buffers.cpp -- the reader's input buffer and the OutputChunk, taken
 * zero-filled from the local heap at start-up, and the release of all three
 * work buffers (with the open files) at the end.
 */
#include "startup/startup.h"

#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "base/sfx_state.h"

void AllocIoBuffers(void)
{
    reader.inputBuffer = (BYTE *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, INPUT_BUFFER_SIZE);
    stage.chunk = (BYTE *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, CHUNK_BUFFER_SIZE);
    stage.writePointer = stage.chunk;
    stage.chunkUsed = 0;
}

void FreeWorkBuffers(void)
{
    if (inflateState.window) {
        LocalFree(inflateState.window);
        inflateState.window = 0;
    }
    if (reader.inputBuffer) {
        LocalFree(reader.inputBuffer);
        reader.inputBuffer = 0;
    }
    if (stage.chunk) {
        LocalFree(stage.chunk);
        stage.chunk = 0;
    }
    stage.writePointer = 0;
    reader.inputCursor = 0;
    reader.inputAvail = 0;
    if (sfx.archiveFile) {
        _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
    }
    if (sfx.outputFile) {
        _lclose(sfx.outputFile);
        sfx.outputFile = 0;
    }
}
