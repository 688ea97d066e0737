/*
 * disk_set.h -- archives spread over removable disks: the disk in the drive
 * known by its volume label, each disk's segment named like the program file
 * with ".EXE" or ".ZIP".
 */
#ifndef EXTRACT_DISK_SET_H
#define EXTRACT_DISK_SET_H

#include "platform/platform.h"
#include "base/sfx_state.h"

#define NO_DISK_NUMBER 0xFFFFu
/* A path of PATH_BUFFER_SIZE - 1 characters and an appended ".EXE". */
#define SEGMENT_NAME_SIZE (PATH_BUFFER_SIZE + 8)

/* Closes the current segment, gets disk number `disk` into the drive and
 * opens its segment (".EXE" when exeName, else ".ZIP") into archiveFile. */
int SwitchSegment(WORD disk, int exeName);
/* The name of a segment of the set whose program file is `path`: the path
 * with everything from the last '.' of its file name replaced by `extension`
 * (".EXE", ".ZIP"), or the extension appended when the file name has no '.';
 * name has room for SEGMENT_NAME_SIZE bytes. */
void SegmentName(char *name, const char *path, const char *extension);
/* The disk number in the label of the disk in `drive` ("A:"), or NO_DISK_NUMBER. */
WORD VolumeDiskNumber(const char *drive);

#endif
