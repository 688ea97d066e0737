/*
 * zip_records.h -- the Zip records this system writes and reads: their
 * layouts, their constants by name, and one encoder and one decoder each.
 *
 * Every record opens with a four-byte signature, 'P' 'K' and two bytes that
 * name the record.  The structures below are the fixed fields that follow
 * the signature, packed, in file order and little-endian as they lie in the
 * file: the program reads them in place on its little-endian platform, the
 * encoders and decoders go through the byte helpers and work anywhere.
 * ZIP_AT(Record, field) is a field's offset from the first byte of the
 * record, its signature included: the one origin every offset counts from.
 *
 * The program's image must not hold a whole signature (a Zip tool scanning
 * the finished file would find false records in the program's data), so
 * the program never calls an encoder or a decoder here: it keeps the tags
 * (the two naming bytes) and builds the signatures in memory at start-up.
 * Everything here is an inline function or a constant, and costs the
 * program nothing it does not use.
 */
#ifndef FORMAT_ZIP_RECORDS_H
#define FORMAT_ZIP_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "format/le_bytes.h"

/* --- signatures ----------------------------------------------------------- */

#define ZIP_SIGNATURE_SIZE 4
#define ZIP_SIGNATURE_LEAD0 'P'
#define ZIP_SIGNATURE_LEAD1 'K'

/* The two bytes after "PK" that name each record. */
#define ZIP_LOCAL_HEADER_TAG 0x03, 0x04
#define ZIP_CENTRAL_HEADER_TAG 0x01, 0x02
#define ZIP_END_RECORD_TAG 0x05, 0x06
#define ZIP_SPANNING_TAG 0x07, 0x08      /* also opens a data descriptor */
#define ZIP_SPANNING_MARKER_TAG '0', '0' /* the temporary spanning marker */
#define ZIP64_END_LOCATOR_TAG 0x06, 0x07 /* refused by the builder */

/* A signature as the little-endian value of its four bytes. */
#define ZIP_SIGNATURE_OF(tag0, tag1)                                                                                   \
    ((uint32_t)ZIP_SIGNATURE_LEAD0 | (uint32_t)ZIP_SIGNATURE_LEAD1 << 8 | (uint32_t)(tag0) << 16 |                     \
     (uint32_t)(tag1) << 24)
#define ZIP_SIGNATURE_OF_TAG(...) ZIP_SIGNATURE_OF(__VA_ARGS__)

#define ZIP_LOCAL_HEADER_SIGNATURE ZIP_SIGNATURE_OF_TAG(ZIP_LOCAL_HEADER_TAG)
#define ZIP_CENTRAL_HEADER_SIGNATURE ZIP_SIGNATURE_OF_TAG(ZIP_CENTRAL_HEADER_TAG)
#define ZIP_END_RECORD_SIGNATURE ZIP_SIGNATURE_OF_TAG(ZIP_END_RECORD_TAG)
#define ZIP_SPANNING_SIGNATURE ZIP_SIGNATURE_OF_TAG(ZIP_SPANNING_TAG)
#define ZIP_DESCRIPTOR_SIGNATURE ZIP_SPANNING_SIGNATURE
#define ZIP_SPANNING_MARKER_SIGNATURE ZIP_SIGNATURE_OF_TAG(ZIP_SPANNING_MARKER_TAG)
#define ZIP64_END_LOCATOR_SIGNATURE ZIP_SIGNATURE_OF_TAG(ZIP64_END_LOCATOR_TAG)

/* The records a walk can meet, in the order the program tests them. */
enum ZipRecordKind {
    ZIP_KIND_LOCAL_HEADER,
    ZIP_KIND_CENTRAL_HEADER,
    ZIP_KIND_END_RECORD,
    ZIP_KIND_SPANNING,
    ZIP_KIND_SPANNING_MARKER,
    ZIP_KIND_COUNT /* also: no record */
};

static inline enum ZipRecordKind ZipRecordKindOf(const uint8_t *signature)
{
    uint32_t value = LeGet32(signature);
    if (value == ZIP_LOCAL_HEADER_SIGNATURE)
        return ZIP_KIND_LOCAL_HEADER;
    if (value == ZIP_CENTRAL_HEADER_SIGNATURE)
        return ZIP_KIND_CENTRAL_HEADER;
    if (value == ZIP_END_RECORD_SIGNATURE)
        return ZIP_KIND_END_RECORD;
    if (value == ZIP_SPANNING_SIGNATURE)
        return ZIP_KIND_SPANNING;
    if (value == ZIP_SPANNING_MARKER_SIGNATURE)
        return ZIP_KIND_SPANNING_MARKER;
    return ZIP_KIND_COUNT;
}

static inline int ZipHasSignature(const uint8_t *record, uint32_t signature) { return LeGet32(record) == signature; }

/* --- values of the fields --------------------------------------------------- */

#define ZIP_FLAG_ENCRYPTED 0x0001       /* the traditional Zip cipher */
#define ZIP_FLAG_DATA_DESCRIPTOR 0x0008 /* CRC and sizes also follow the data */
#define ZIP_FLAG_STRONG_ENCRYPTION 0x0040
#define ZIP_FLAG_UTF8 0x0800 /* the name is in UTF-8 */
#define ZIP_METHOD_STORED 0
#define ZIP_METHOD_DEFLATE 8
#define ZIP_METHOD_AES 99
#define ZIP_VERSION_20 20      /* 2.0: Deflate, folders, the traditional cipher */
#define ZIP_DOS_DIRECTORY 0x10 /* external attributes, low byte */
#define ZIP_DOS_ARCHIVE 0x20
#define ZIP64_EXTRA_ID 0x0001
#define ZIP_ENCRYPTION_HEADER_SIZE 12 /* before the data of an encrypted entry */
#define ZIP_NAME_LIMIT 200            /* the longest name the program takes */
#define ZIP_COMMENT_LIMIT 0xFFFF
/* Field values that defer to a ZIP64 record. */
#define ZIP64_COUNT_ESCAPE 0xFFFFu
#define ZIP64_SIZE_ESCAPE 0xFFFFFFFFu

/* --- layouts -------------------------------------------------------------- */

#pragma pack(push, 1)
/* Local file header: then the name and the extra field, then the data. */
typedef struct ZipLocalHeader {
    uint16_t versionNeeded;    /*  4 */
    uint16_t flags;            /*  6 */
    uint16_t method;           /*  8 */
    uint16_t modTime;          /* 10: DOS time */
    uint16_t modDate;          /* 12: DOS date */
    uint32_t crc32;            /* 14 */
    uint32_t compressedSize;   /* 18 */
    uint32_t uncompressedSize; /* 22 */
    uint16_t nameLength;       /* 26 */
    uint16_t extraLength;      /* 28 */
} ZipLocalHeader;

/* Central directory file header: then the name, extra field and comment. */
typedef struct ZipCentralHeader {
    uint16_t versionMadeBy;      /*  4 */
    uint16_t versionNeeded;      /*  6 */
    uint16_t flags;              /*  8 */
    uint16_t method;             /* 10 */
    uint16_t modTime;            /* 12 */
    uint16_t modDate;            /* 14 */
    uint32_t crc32;              /* 16 */
    uint32_t compressedSize;     /* 20 */
    uint32_t uncompressedSize;   /* 24 */
    uint16_t nameLength;         /* 28 */
    uint16_t extraLength;        /* 30 */
    uint16_t commentLength;      /* 32 */
    uint16_t diskNumberStart;    /* 34 */
    uint16_t internalAttributes; /* 36 */
    uint32_t externalAttributes; /* 38 */
    uint32_t localHeaderOffset;  /* 42 */
} ZipCentralHeader;

/* End of central directory record: then the archive comment. */
typedef struct ZipEndRecord {
    uint16_t diskNumber;    /*  4 */
    uint16_t centralDisk;   /*  6 */
    uint16_t entriesOnDisk; /*  8 */
    uint16_t totalEntries;  /* 10 */
    uint32_t centralSize;   /* 12 */
    uint32_t centralOffset; /* 16 */
    uint16_t commentLength; /* 20 */
} ZipEndRecord;

/* Data descriptor, in the one form the program skips: with its signature. */
typedef struct ZipDataDescriptor {
    uint32_t crc32;            /*  4 */
    uint32_t compressedSize;   /*  8 */
    uint32_t uncompressedSize; /* 12 */
} ZipDataDescriptor;
#pragma pack(pop)

/* Whole fixed records, signature included. */
#define ZIP_LOCAL_HEADER_SIZE 30
#define ZIP_CENTRAL_HEADER_SIZE 46
#define ZIP_END_RECORD_SIZE 22
#define ZIP_DESCRIPTOR_SIZE 16
#define ZIP64_END_LOCATOR_SIZE 20

#define ZIP_AT(Record, field) (ZIP_SIGNATURE_SIZE + offsetof(Record, field))

#ifdef __cplusplus
static_assert(sizeof(ZipLocalHeader) + ZIP_SIGNATURE_SIZE == ZIP_LOCAL_HEADER_SIZE, "local header layout");
static_assert(sizeof(ZipCentralHeader) + ZIP_SIGNATURE_SIZE == ZIP_CENTRAL_HEADER_SIZE, "central header layout");
static_assert(sizeof(ZipEndRecord) + ZIP_SIGNATURE_SIZE == ZIP_END_RECORD_SIZE, "end record layout");
static_assert(sizeof(ZipDataDescriptor) + ZIP_SIGNATURE_SIZE == ZIP_DESCRIPTOR_SIZE, "data descriptor layout");
static_assert(ZIP_AT(ZipLocalHeader, nameLength) == 26, "local header name length at 26");
static_assert(ZIP_AT(ZipCentralHeader, localHeaderOffset) == 42, "central header offset at 42");
static_assert(ZIP_AT(ZipEndRecord, commentLength) == 20, "end record comment length at 20");
#endif

/* --- encoders and decoders ---------------------------------------------------
 * An encoder writes the whole fixed record, signature first; a decoder reads
 * the fields and leaves the signature to the caller (ZipRecordKindOf): a walk
 * decides by the signature before it reads the rest. */

static inline void ZipEncodeLocalHeader(uint8_t *out, const ZipLocalHeader *h)
{
    LePut32(out, ZIP_LOCAL_HEADER_SIGNATURE);
    LePut16(out + ZIP_AT(ZipLocalHeader, versionNeeded), h->versionNeeded);
    LePut16(out + ZIP_AT(ZipLocalHeader, flags), h->flags);
    LePut16(out + ZIP_AT(ZipLocalHeader, method), h->method);
    LePut16(out + ZIP_AT(ZipLocalHeader, modTime), h->modTime);
    LePut16(out + ZIP_AT(ZipLocalHeader, modDate), h->modDate);
    LePut32(out + ZIP_AT(ZipLocalHeader, crc32), h->crc32);
    LePut32(out + ZIP_AT(ZipLocalHeader, compressedSize), h->compressedSize);
    LePut32(out + ZIP_AT(ZipLocalHeader, uncompressedSize), h->uncompressedSize);
    LePut16(out + ZIP_AT(ZipLocalHeader, nameLength), h->nameLength);
    LePut16(out + ZIP_AT(ZipLocalHeader, extraLength), h->extraLength);
}

static inline void ZipDecodeLocalHeader(const uint8_t *in, ZipLocalHeader *h)
{
    h->versionNeeded = LeGet16(in + ZIP_AT(ZipLocalHeader, versionNeeded));
    h->flags = LeGet16(in + ZIP_AT(ZipLocalHeader, flags));
    h->method = LeGet16(in + ZIP_AT(ZipLocalHeader, method));
    h->modTime = LeGet16(in + ZIP_AT(ZipLocalHeader, modTime));
    h->modDate = LeGet16(in + ZIP_AT(ZipLocalHeader, modDate));
    h->crc32 = LeGet32(in + ZIP_AT(ZipLocalHeader, crc32));
    h->compressedSize = LeGet32(in + ZIP_AT(ZipLocalHeader, compressedSize));
    h->uncompressedSize = LeGet32(in + ZIP_AT(ZipLocalHeader, uncompressedSize));
    h->nameLength = LeGet16(in + ZIP_AT(ZipLocalHeader, nameLength));
    h->extraLength = LeGet16(in + ZIP_AT(ZipLocalHeader, extraLength));
}

static inline void ZipEncodeCentralHeader(uint8_t *out, const ZipCentralHeader *h)
{
    LePut32(out, ZIP_CENTRAL_HEADER_SIGNATURE);
    LePut16(out + ZIP_AT(ZipCentralHeader, versionMadeBy), h->versionMadeBy);
    LePut16(out + ZIP_AT(ZipCentralHeader, versionNeeded), h->versionNeeded);
    LePut16(out + ZIP_AT(ZipCentralHeader, flags), h->flags);
    LePut16(out + ZIP_AT(ZipCentralHeader, method), h->method);
    LePut16(out + ZIP_AT(ZipCentralHeader, modTime), h->modTime);
    LePut16(out + ZIP_AT(ZipCentralHeader, modDate), h->modDate);
    LePut32(out + ZIP_AT(ZipCentralHeader, crc32), h->crc32);
    LePut32(out + ZIP_AT(ZipCentralHeader, compressedSize), h->compressedSize);
    LePut32(out + ZIP_AT(ZipCentralHeader, uncompressedSize), h->uncompressedSize);
    LePut16(out + ZIP_AT(ZipCentralHeader, nameLength), h->nameLength);
    LePut16(out + ZIP_AT(ZipCentralHeader, extraLength), h->extraLength);
    LePut16(out + ZIP_AT(ZipCentralHeader, commentLength), h->commentLength);
    LePut16(out + ZIP_AT(ZipCentralHeader, diskNumberStart), h->diskNumberStart);
    LePut16(out + ZIP_AT(ZipCentralHeader, internalAttributes), h->internalAttributes);
    LePut32(out + ZIP_AT(ZipCentralHeader, externalAttributes), h->externalAttributes);
    LePut32(out + ZIP_AT(ZipCentralHeader, localHeaderOffset), h->localHeaderOffset);
}

static inline void ZipDecodeCentralHeader(const uint8_t *in, ZipCentralHeader *h)
{
    h->versionMadeBy = LeGet16(in + ZIP_AT(ZipCentralHeader, versionMadeBy));
    h->versionNeeded = LeGet16(in + ZIP_AT(ZipCentralHeader, versionNeeded));
    h->flags = LeGet16(in + ZIP_AT(ZipCentralHeader, flags));
    h->method = LeGet16(in + ZIP_AT(ZipCentralHeader, method));
    h->modTime = LeGet16(in + ZIP_AT(ZipCentralHeader, modTime));
    h->modDate = LeGet16(in + ZIP_AT(ZipCentralHeader, modDate));
    h->crc32 = LeGet32(in + ZIP_AT(ZipCentralHeader, crc32));
    h->compressedSize = LeGet32(in + ZIP_AT(ZipCentralHeader, compressedSize));
    h->uncompressedSize = LeGet32(in + ZIP_AT(ZipCentralHeader, uncompressedSize));
    h->nameLength = LeGet16(in + ZIP_AT(ZipCentralHeader, nameLength));
    h->extraLength = LeGet16(in + ZIP_AT(ZipCentralHeader, extraLength));
    h->commentLength = LeGet16(in + ZIP_AT(ZipCentralHeader, commentLength));
    h->diskNumberStart = LeGet16(in + ZIP_AT(ZipCentralHeader, diskNumberStart));
    h->internalAttributes = LeGet16(in + ZIP_AT(ZipCentralHeader, internalAttributes));
    h->externalAttributes = LeGet32(in + ZIP_AT(ZipCentralHeader, externalAttributes));
    h->localHeaderOffset = LeGet32(in + ZIP_AT(ZipCentralHeader, localHeaderOffset));
}

static inline void ZipEncodeEndRecord(uint8_t *out, const ZipEndRecord *r)
{
    LePut32(out, ZIP_END_RECORD_SIGNATURE);
    LePut16(out + ZIP_AT(ZipEndRecord, diskNumber), r->diskNumber);
    LePut16(out + ZIP_AT(ZipEndRecord, centralDisk), r->centralDisk);
    LePut16(out + ZIP_AT(ZipEndRecord, entriesOnDisk), r->entriesOnDisk);
    LePut16(out + ZIP_AT(ZipEndRecord, totalEntries), r->totalEntries);
    LePut32(out + ZIP_AT(ZipEndRecord, centralSize), r->centralSize);
    LePut32(out + ZIP_AT(ZipEndRecord, centralOffset), r->centralOffset);
    LePut16(out + ZIP_AT(ZipEndRecord, commentLength), r->commentLength);
}

static inline void ZipDecodeEndRecord(const uint8_t *in, ZipEndRecord *r)
{
    r->diskNumber = LeGet16(in + ZIP_AT(ZipEndRecord, diskNumber));
    r->centralDisk = LeGet16(in + ZIP_AT(ZipEndRecord, centralDisk));
    r->entriesOnDisk = LeGet16(in + ZIP_AT(ZipEndRecord, entriesOnDisk));
    r->totalEntries = LeGet16(in + ZIP_AT(ZipEndRecord, totalEntries));
    r->centralSize = LeGet32(in + ZIP_AT(ZipEndRecord, centralSize));
    r->centralOffset = LeGet32(in + ZIP_AT(ZipEndRecord, centralOffset));
    r->commentLength = LeGet16(in + ZIP_AT(ZipEndRecord, commentLength));
}

static inline void ZipEncodeDataDescriptor(uint8_t *out, const ZipDataDescriptor *d)
{
    LePut32(out, ZIP_DESCRIPTOR_SIGNATURE);
    LePut32(out + ZIP_AT(ZipDataDescriptor, crc32), d->crc32);
    LePut32(out + ZIP_AT(ZipDataDescriptor, compressedSize), d->compressedSize);
    LePut32(out + ZIP_AT(ZipDataDescriptor, uncompressedSize), d->uncompressedSize);
}

static inline void ZipDecodeDataDescriptor(const uint8_t *in, ZipDataDescriptor *d)
{
    d->crc32 = LeGet32(in + ZIP_AT(ZipDataDescriptor, crc32));
    d->compressedSize = LeGet32(in + ZIP_AT(ZipDataDescriptor, compressedSize));
    d->uncompressedSize = LeGet32(in + ZIP_AT(ZipDataDescriptor, uncompressedSize));
}

/* The spanning signature that opens the first segment of a disk set, and
 * the temporary marker a writer may leave in its place. */
static inline void ZipEncodeSpanning(uint8_t *out) { LePut32(out, ZIP_SPANNING_SIGNATURE); }

static inline void ZipEncodeSpanningMarker(uint8_t *out) { LePut32(out, ZIP_SPANNING_MARKER_SIGNATURE); }

#endif
