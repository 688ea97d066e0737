/*
 * archive_walk.h -- one extraction run: the archive read front to back,
 * record by record, each step chosen by the 4-byte signature.
 */
#ifndef EXTRACT_ARCHIVE_WALK_H
#define EXTRACT_ARCHIVE_WALK_H

/* 0 after a complete walk, FATAL_CANCEL or FATAL_ERROR after an aborted one. */
int RunExtraction(void);
void WalkArchive(void);
void ReadLocalEntry(void);
void SkipCentralHeader(void);
void ReadEndRecord(void);

#endif
