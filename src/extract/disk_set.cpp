/*
 * disk_set.cpp -- archives spread over removable disks: the disk in the
 * drive is known by its volume label ("PKBACK#", a '.' or blank, then the
 * disk number), and each disk holds one segment named like the program file
 * with ".EXE" or ".ZIP".  Disks are asked for in ascending order only.
 */
#include "extract/disk_set.h"

#include "extract/input_reader.h"
#include "extract/paths.h"
#include "base/message_text.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_state.h"

#define LABEL_BUFFER_SIZE 32

static const char setLabelPrefix[] = "PKBACK#";

WORD VolumeDiskNumber(const char *drive)
{
    /* The drive text alone names the drive's current folder, which the
     * volume query does not accept. */
    char root[4];
    DriveRoot(drive, root);
    char label[LABEL_BUFFER_SIZE];
    FillBytes(label, 0, sizeof label);
    if (!GetVolumeInformationA(root, label, LABEL_BUFFER_SIZE, 0, 0, 0, 0, 0))
        return NO_DISK_NUMBER;
    label[LABEL_BUFFER_SIZE - 1] = 0;
    if (CompareBytes(label, setLabelPrefix, sizeof setLabelPrefix - 1) != 0)
        return NO_DISK_NUMBER;

    const char *p = label;
    while (*p && *p != '.' && *p != ' ')
        p++;
    if (!*p)
        return NO_DISK_NUMBER;
    while (*p && !(*p >= '0' && *p <= '9'))
        p++;
    if (!*p)
        return NO_DISK_NUMBER; /* a separator but no number: not a disk of a set */
    WORD number = 0;
    while (*p >= '0' && *p <= '9')
        number = (WORD)(number * 10 + (*p++ - '0'));
    return number;
}

/* The path with everything from its last '.' replaced by the extension; a
 * file name without a '.' gets the extension appended.  The '.' is looked
 * for in the file name only: one in a folder name (A:\V1.0\SETUP) would
 * otherwise cut the folder off. */
void SegmentName(char *name, const char *path, const char *extension)
{
    size_t length = CopyText(name, path, PATH_BUFFER_SIZE);
    size_t dot = length;
    for (size_t i = length; i > 0; i--) {
        char c = name[i - 1];
        if (c == '\\' || c == '/' || c == ':')
            break;
        if (c == '.') {
            dot = i - 1;
            break;
        }
    }
    CopyText(name + dot, extension, SEGMENT_NAME_SIZE - dot);
}

int SwitchSegment(WORD disk, int exeName)
{
    if (sfx.archiveFile) {
        _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
    }
    char drive[3];
    drive[0] = sfx.selfPath[0];
    drive[1] = ':';
    drive[2] = 0;

    for (;;) {
        WORD n = VolumeDiskNumber(drive);
        while (n == NO_DISK_NUMBER) {
            wsprintfA(sfx.messageBuffer, PackedString(STR_DISK_MISSING), (int)disk);
            int answer =
                MessageBoxA(sfx.mainWindow, sfx.messageBuffer, SFX_CAPTION, MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
            if (answer == IDIGNORE) {
                /* The disk in the drive is taken for the one asked for, also
                 * when that is disk 0xFFFF, whose number reads as "none". */
                n = disk;
                break;
            }
            if (answer == IDRETRY)
                n = VolumeDiskNumber(drive);
            else
                RaiseFatal(FATAL_ERROR);
        }
        sfx.currentDisk = n;
        if (n == disk)
            break;
        wsprintfA(sfx.messageBuffer, PackedString(STR_INSERT_DISK), (int)disk, drive);
        if (!ConfirmBox(sfx.messageBuffer))
            RaiseFatal(FATAL_ERROR);
    }

    char name[SEGMENT_NAME_SIZE];
    SegmentName(name, sfx.selfPath, exeName ? ".EXE" : ".ZIP");
    HFILE file = _lopen(name, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR)
        FatalHeaderCorrupt();
    sfx.archiveFile = file;
    ForgetArchiveBlock();
    return 0;
}
