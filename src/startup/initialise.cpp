/*
 * initialise.cpp -- everything the program needs before it can show or
 * extract anything: record signatures, CRC table, its own file (checked
 * against the stub CRC), the work buffers, the resources, the settings
 * block, and the end-record test that finds a file cut short.
 * Every failure is fatal and goes back to the recovery point.
 */
#include "startup/initialise.h"

#include "startup/self_checks.h"
#include "startup/settings_block.h"
#include "startup/work_buffers.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "cipher/crc32.h"
#include "extract/disk_set.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "extract/record_signatures.h"
#include "inflate/inflate.h"
#include "resources/resource_store.h"

#define SIGNATURE_BYTES 4

/* The end record must sit where the builder said: a file cut short, or
 * grown in front, fails here before any dialog is shown. */
static void CheckEndRecord(void)
{
    DWORD offset = sfxConfig.endRecordOffset;
    BYTE found[SIGNATURE_BYTES];

    if (!SeekTo(sfx.archiveFile, offset) || ReadArchive(found, SIGNATURE_BYTES) != SIGNATURE_BYTES ||
        CompareBytes(found, recordSignatures[ZIP_KIND_END_RECORD], SIGNATURE_BYTES) != 0)
        FatalMessage(PackedString(STR_DAMAGED));
}

int Initialise(void)
{
    BuildRecordSignatures();
    BuildCrcTable();
    OpenSelf();

    DWORD expectedCrc = sfxConfig.stubCrc;
    if (expectedCrc != 0) {
        /* The pattern is taken from the record itself, so the program image
         * holds the signature bytes in one place only. */
        BYTE signature[SFX_SIGNATURE_SIZE];
        for (int i = 0; i < SFX_SIGNATURE_SIZE; i++)
            signature[i] = sfxConfig.signature[i];
        CheckStubCrc(sfxConfig.archiveStart, expectedCrc, signature);
    }

    DWORD flags = sfxConfig.flags;
    sfx.multiDisk = (flags & SFXF_MULTI_DISK) ? 1 : 0;
    sfx.segmentsExe = (flags & SFXF_SEGMENTS_EXE) ? 1 : 0;

    inflateState.window = (BYTE *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, WINDOW_BUFFER_SIZE);
    AllocIoBuffers();
    if (inflateState.window == 0 || reader.inputBuffer == 0 || stage.chunk == 0)
        FatalHeaderCorrupt();

    UnpackResources();
    if (sfx.multiDisk)
        SwitchSegment(1, TRUE);
    ReadSettingsBlock();

    if (!sfx.multiDisk && sfxConfig.endRecordOffset != 0)
        CheckEndRecord();
    return 1;
}
