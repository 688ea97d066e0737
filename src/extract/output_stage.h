/*
 * output_stage.h -- the OutputChunk every output byte passes through, the
 * progress accounting (shown through base/progress.h), the write check and
 * the message pump that offers to abort.
 */
#ifndef EXTRACT_OUTPUT_STAGE_H
#define EXTRACT_OUTPUT_STAGE_H

#include "platform/platform.h"

/* Output is counted in chunks of CHUNK_SIZE bytes (the meter moves by
 * whole chunks), and gathered into writes of WRITE_SIZE bytes: one system
 * call per 32 KiB rather than per chunk, where each call is dear (a network
 * share, a USB stick, a scanner that looks at every write).  The buffer
 * keeps the 20 bytes of room the chunk buffer always had. */
#define CHUNK_SIZE 2048
#define WRITE_SIZE 0x8000u
#define CHUNK_BUFFER_SIZE (WRITE_SIZE + 20)
#define PROGRESS_STEP 0x10000u

typedef struct OutputStage {
    BYTE *chunk;        /* CHUNK_BUFFER_SIZE bytes, allocated at start-up */
    DWORD chunkUsed;    /* bytes staged since the last flush, 0..CHUNK_SIZE */
    BYTE *writePointer; /* where the next output byte goes; the bytes before it
                           (whole chunks and chunkUsed more) wait for their write */
} OutputStage;

extern OutputStage stage;

/* The chunk's bytes (whole or, at a file's end, its last part) counted in
 * bytesDone, and shown (ShowProgress, base/progress.h) when they make a step. */
void CountOutput(void);
/* A full chunk: counted, and written with those before it once WRITE_SIZE
 * bytes wait. */
void FlushChunk(void);
/* The waiting bytes to the output file: CRC, write and its check, refused
 * (the run ends) when they would pass the entry's uncompressed size; the
 * buffer is then empty. */
void WriteChunk(void);
/* The decoder's output for an entry (its flush, InflateFlush): count bytes
 * of its window from `from` on. */
void FlushWindow(const BYTE *from, WORD count);
void CheckWrite(LONG written, DWORD wanted);
BOOL PumpMessages(void);
/* "Abort unzip operation?" over the main dialog: TRUE for Yes.  While the
 * question is open, a further request asks nothing and answers FALSE: the
 * open question decides. */
BOOL AskAbortQuestion(void);

#endif
