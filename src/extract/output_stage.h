/*
 * output_stage.h -- the OutputChunk every output byte passes through, the
 * progress accounting, the write check and the message pump that offers to
 * abort; and memory-target mode for unpacking the program's own resources.
 */
#ifndef EXTRACT_OUTPUT_STAGE_H
#define EXTRACT_OUTPUT_STAGE_H

#include "platform/platform.h"

#define CHUNK_SIZE 2048
#define CHUNK_BUFFER_SIZE 2068
#define PROGRESS_STEP 0x10000u

typedef struct OutputStage {
    BYTE *chunk;        /* CHUNK_BUFFER_SIZE bytes, allocated at start-up */
    DWORD chunkUsed;    /* bytes staged since the last flush, 0..CHUNK_SIZE */
    BYTE *writePointer; /* where the next output byte goes */
    int memoryTarget;   /* 1 while unpacking into a caller's block */
    BYTE *memoryEnd;    /* memory-target mode: end of the caller's block; output
                           that would pass it ends the unpacking as corrupt */
} OutputStage;

extern OutputStage stage;

void FlushChunk(void);
/* The staged bytes to the output file: CRC, write and its check, refused
 * (the run ends) when they would pass the entry's uncompressed size. */
void WriteChunk(void);
/* The decoder's output: count bytes of its window from `from` on. */
void FlushWindow(const BYTE *from, WORD count);
void CheckWrite(LONG written);
BOOL PumpMessages(void);
/* "Abort unzip operation?" over the main dialog: TRUE for Yes.  While the
 * question is open, a further request asks nothing and answers FALSE: the
 * open question decides. */
BOOL AskAbortQuestion(void);
void FormatUnzipping(char *buffer);
void ShowUnzipping(void);
/* bytesDone * 100 / totalSize without overflow; 0 when totalSize is 0. */
WORD ProgressPercent(void);
/* Sends the meter its position (when shown) and repaints meter and dialog. */
void RefreshMeter(void);

#endif
