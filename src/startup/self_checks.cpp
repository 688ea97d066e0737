/*
 * self_checks.cpp -- the tests that the program file is the one the builder
 * made: the stub CRC over everything before the archive, and the entry
 * point in the PE header.
 */
#include "startup/self_checks.h"

#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "cipher/crc32.h"
#include "extract/input_reader.h"
#include "format/pe_headers.h"

#define STUB_CRC_FIELD_SIZE 4

static HGLOBAL stubBlock;

/* Releases the stub copy before the fatal box, so nothing is left behind. */
PF_NORETURN static void StubCorrupt(void)
{
    if (stubBlock != 0) {
        GlobalUnlock(stubBlock);
        GlobalFree(stubBlock);
        stubBlock = 0;
    }
    FatalHeaderCorrupt();
}

/*
 * The CRC covers the file before the archive: the stub and the settings
 * block, with the record's own stubCrc field taken as 0 (the builder
 * computed it so).  With SFXF_CRC_SKIP_HEADERS it starts at the section
 * table, so tools that rewrite the DOS stub or the PE checksum and time
 * stamp do not break the file; the section table and everything after it
 * stay covered.  With SFXF_CRC_SKIP_SIGNING (and the headers not skipped) it
 * covers the whole file before the archive but takes the PE checksum and the
 * certificate-table entry as 0 too: signing writes those two fields and
 * appends its certificate after the archive, so a signed file still passes
 * while every byte signing leaves alone stays covered.
 */
void CheckStubCrc(DWORD length, DWORD expectedCrc, const BYTE *signature)
{
    stubBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length);
    BYTE *copy = stubBlock != 0 ? (BYTE *)GlobalLock(stubBlock) : 0;
    if (copy == 0)
        StubCorrupt();

    if (!SeekTo(sfx.archiveFile, 0) || length == 0)
        StubCorrupt();
    if (ReadArchive(copy, length) != length)
        StubCorrupt();

    /* The first match is the record; its stubCrc field must lie in the copy. */
    DWORD at = 0;
    for (;;) {
        if (length < SFX_SIGNATURE_SIZE + STUB_CRC_FIELD_SIZE || at > length - SFX_SIGNATURE_SIZE - STUB_CRC_FIELD_SIZE)
            StubCorrupt();
        if (CompareBytes(copy + at, signature, SFX_SIGNATURE_SIZE) == 0)
            break;
        at++;
    }
    FillBytes(copy + at + SFX_SIGNATURE_SIZE, 0, STUB_CRC_FIELD_SIZE);

    DWORD start = 0;
    if (sfxConfig.flags & (SFXF_CRC_SKIP_HEADERS | SFXF_CRC_SKIP_SIGNING)) {
        /* An e_lfanew that puts the NT headers outside the copy cannot be ours. */
        if (length < PE_DOS_HEADER_SIZE)
            StubCorrupt();
        DWORD lfanew = ((const PeDosHeader *)copy)->lfanew;
        if (lfanew > length || length - lfanew < PE_NT_HEADERS_SIZE)
            StubCorrupt();
        if (sfxConfig.flags & SFXF_CRC_SKIP_HEADERS) {
            start = lfanew + PE_CRC_SKIP_HEADERS_START;
        } else {
            FillBytes(copy + lfanew + PE_CHECKSUM_OFFSET, 0, PE_CHECKSUM_SIZE);
            FillBytes(copy + lfanew + PE_CERTIFICATE_ENTRY_OFFSET, 0, PE_CERTIFICATE_ENTRY_SIZE);
        }
    }

    crc.crcValue = CRC_START;
    UpdateCrc(copy + start, length - start);
    crc.crcValue = ~crc.crcValue;
    if (crc.crcValue != expectedCrc)
        StubCorrupt();

    GlobalUnlock(stubBlock);
    GlobalFree(stubBlock);
    stubBlock = 0;
}

/*
 * The entry point is outside the CRC when the headers are skipped (and the
 * CRC may be off altogether), so it is compared on its own.
 */
BOOL CheckEntryPoint(void)
{
    union {
        PeDosHeader dos;
        PeNtHeaders nt;
    } headers;
    HFILE file = _lopen(sfx.selfPath, OF_READ | OF_SHARE_DENY_NONE);
    if (file == HFILE_ERROR)
        return FALSE;

    BOOL same = FALSE;
    if (_lread(file, &headers, PE_DOS_HEADER_SIZE) == PE_DOS_HEADER_SIZE) {
        DWORD lfanew = headers.dos.lfanew;
        if (SeekTo(file, lfanew) && _lread(file, &headers, PE_NT_HEADERS_SIZE) == PE_NT_HEADERS_SIZE)
            same = headers.nt.optional.entryPoint == sfxConfig.entryPointRva;
    }
    _lclose(file);
    return same;
}
