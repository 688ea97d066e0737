/*
 * zip_format.h -- the Zip records as the walk reads them (all little-endian).
 *
 * The program image holds none of the four-byte record signatures whole:
 * each is stored as its last three bytes and built at start-up behind 'P'.
 */
#ifndef EXTRACT_ZIP_FORMAT_H
#define EXTRACT_ZIP_FORMAT_H

#include "platform/platform.h"

#define LOCAL_HEADER_SIZE 26   /* after the signature */
#define CENTRAL_HEADER_SIZE 42 /* after the signature */
#define END_RECORD_SIZE 18     /* after the signature */
#define DATA_DESCRIPTOR_SIZE 16
#define MAX_NAME_LENGTH 200

#define ZIP_FLAG_ENCRYPTED 0x0001
#define ZIP_FLAG_DATA_DESCRIPTOR 0x0008
#define ZIP_METHOD_STORED 0
#define ZIP_METHOD_DEFLATE 8

enum RecordKind {
    SIG_LOCAL_HEADER,   /* 50 4B 03 04 */
    SIG_CENTRAL_HEADER, /* 50 4B 01 02 */
    SIG_END_RECORD,     /* 50 4B 05 06 */
    SIG_SPANNING,       /* 50 4B 07 08, also opens a data descriptor */
    SIG_SPANNING_MARKER,/* 50 4B 30 30 */
    SIG_COUNT
};

/* Built by BuildRecordSignatures: 'P', the three stored bytes, a terminator. */
extern BYTE recordSignatures[SIG_COUNT][5];
void BuildRecordSignatures(void);

#pragma pack(push, 1)
typedef struct CentralHeader {
    WORD versionMadeBy, versionNeeded, flags, method, modTime, modDate;
    DWORD crc32, compressedSize, uncompressedSize;
    WORD nameLength, extraLength, commentLength, diskNumberStart, internalAttributes;
    DWORD externalAttributes, localHeaderOffset;
} CentralHeader;
typedef struct EndRecord {
    WORD diskNumber, centralDisk, entriesOnDisk, totalEntries;
    DWORD centralSize, centralOffset;
    WORD commentLength;
} EndRecord;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(CentralHeader) == CENTRAL_HEADER_SIZE, "central header layout");
static_assert(sizeof(EndRecord) == END_RECORD_SIZE, "end record layout");
#endif

#endif
