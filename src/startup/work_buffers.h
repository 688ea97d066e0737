/*
 * work_buffers.h -- the buffers of a run: allocated at start-up, freed at the end.
 */
#ifndef STARTUP_WORK_BUFFERS_H
#define STARTUP_WORK_BUFFERS_H

void AllocIoBuffers(void);
void FreeWorkBuffers(void);

#endif
