/*
 * pe_headers.h -- the PE32 headers the builder writes and the program's
 * self-check reads: their layouts, their fields by name, one encoder and one
 * decoder each, and the bytes the stub CRC leaves out so that the finished
 * file can be signed.
 *
 * A PE32 file opens with the 64-byte DOS header, whose last field e_lfanew
 * gives the file offset of the NT headers: the 4-byte signature "PE\0\0",
 * the 20-byte file header and the 224-byte optional header of a 32-bit
 * image, whose last part is a table of 16 data directories (address and
 * size of the resources, of the certificate table, ...).  The section table
 * follows, one 40-byte header a section.  The structures below lie as they
 * lie in the file, packed and little-endian; PE_NT_AT(field) is a field's
 * offset from the first byte of the NT headers, the one origin the header
 * offsets count from.  The program reads the two headers it needs in place
 * on its little-endian platform, as it reads the Zip records; the encoders
 * and decoders go through the byte helpers, so the builder and the tests
 * run anywhere.
 *
 * Everything here is an inline function or a constant: the program uses
 * the offsets and costs nothing for what it does not use.
 */
#ifndef FORMAT_PE_HEADERS_H
#define FORMAT_PE_HEADERS_H

#include <stddef.h>
#include <stdint.h>

#include "format/le_bytes.h"

/* --- the DOS header -------------------------------------------------------- */

#define PE_DOS_HEADER_SIZE 64
#define PE_DOS_MAGIC0 'M'
#define PE_DOS_MAGIC1 'Z'

#pragma pack(push, 1)
typedef struct PeDosHeader {
    uint8_t magic[2];   /*  0: "MZ" */
    uint8_t unused[58]; /*  2: what a DOS loader needs; nothing here */
    uint32_t lfanew;    /* 60: e_lfanew, the file offset of the NT headers */
} PeDosHeader;
#pragma pack(pop)

#define PE_LFANEW_OFFSET offsetof(PeDosHeader, lfanew)

/* --- the NT headers ---------------------------------------------------------- */

#define PE_SIGNATURE_SIZE 4 /* "PE\0\0" */
#define PE_MACHINE_I386 0x014Cu
#define PE_OPTIONAL_MAGIC_PE32 0x010Bu
#define PE_DIRECTORY_COUNT 16
#define PE_DIRECTORY_RESOURCE 2
#define PE_DIRECTORY_SECURITY 4 /* the certificate table: a file offset, not an address */

#pragma pack(push, 1)
typedef struct PeFileHeader {
    uint16_t machine;            /*  0: PE_MACHINE_I386 */
    uint16_t sectionCount;       /*  2 */
    uint32_t timeDateStamp;      /*  4 */
    uint32_t symbolTable;        /*  8: file offset of the COFF symbols; 0 = none */
    uint32_t symbolCount;        /* 12 */
    uint16_t optionalHeaderSize; /* 16: 224 for PE32 */
    uint16_t characteristics;    /* 18 */
} PeFileHeader;

typedef struct PeDataDirectory {
    uint32_t address; /* a relative virtual address (the certificate table: a file offset) */
    uint32_t size;
} PeDataDirectory;

typedef struct PeOptionalHeader {
    uint16_t magic;                   /*  0: PE_OPTIONAL_MAGIC_PE32 */
    uint8_t linkerVersion[2];         /*  2 */
    uint32_t sizeOfCode;              /*  4 */
    uint32_t sizeOfInitializedData;   /*  8 */
    uint32_t sizeOfUninitializedData; /* 12 */
    uint32_t entryPoint;              /* 16: AddressOfEntryPoint */
    uint32_t baseOfCode;              /* 20 */
    uint32_t baseOfData;              /* 24 */
    uint32_t imageBase;               /* 28 */
    uint32_t sectionAlignment;        /* 32 */
    uint32_t fileAlignment;           /* 36 */
    uint16_t versions[6];             /* 40: operating system, image, subsystem (major, minor) */
    uint32_t win32VersionValue;       /* 52 */
    uint32_t sizeOfImage;             /* 56 */
    uint32_t sizeOfHeaders;           /* 60 */
    uint32_t checkSum;                /* 64: written by signing; the loader ignores it */
    uint16_t subsystem;               /* 68 */
    uint16_t dllCharacteristics;      /* 70 */
    uint32_t stackReserve, stackCommit, heapReserve, heapCommit; /* 72 */
    uint32_t loaderFlags;                                        /* 88 */
    uint32_t directoryCount;                                     /* 92: NumberOfRvaAndSizes */
    PeDataDirectory directories[PE_DIRECTORY_COUNT];             /* 96 */
} PeOptionalHeader;

typedef struct PeNtHeaders {
    uint8_t signature[PE_SIGNATURE_SIZE]; /*   0 */
    PeFileHeader file;                    /*   4 */
    PeOptionalHeader optional;            /*  24 */
} PeNtHeaders;

typedef struct PeSectionHeader {
    uint8_t name[8];          /*  0: zero-padded, not terminated when 8 long */
    uint32_t virtualSize;     /*  8 */
    uint32_t virtualAddress;  /* 12 */
    uint32_t rawSize;         /* 16 */
    uint32_t rawPointer;      /* 20 */
    uint32_t relocations;     /* 24 */
    uint32_t lineNumbers;     /* 28 */
    uint16_t relocationCount; /* 32 */
    uint16_t lineNumberCount; /* 34 */
    uint32_t characteristics; /* 36 */
} PeSectionHeader;
#pragma pack(pop)

#define PE_NT_AT(field) offsetof(PeNtHeaders, field)
#define PE_NT_HEADERS_SIZE 248
#define PE_OPTIONAL_HEADER_SIZE 224
#define PE_SECTION_HEADER_SIZE 40
#define PE_ENTRY_POINT_OFFSET PE_NT_AT(optional.entryPoint)

/* Section characteristics of a section of initialised, read-only data. */
#define PE_SECTION_INITIALISED_DATA 0x00000040u
#define PE_SECTION_READ 0x40000000u

/* --- what the stub CRC leaves out ------------------------------------------------ */

/*
 * Signing a file writes two fields of its NT headers -- the optional
 * header's CheckSum and the certificate-table entry (data directory 4,
 * offset and size) -- and appends the certificate table after the last
 * byte.  Under SFXF_CRC_SKIP_SIGNING the stub CRC takes exactly these two
 * fields as 0 and covers every other byte before the archive; under
 * SFXF_CRC_SKIP_HEADERS it starts after the NT headers, at the section
 * table.  The program's self-check, the builder's CRC and the --check
 * report all count from these.
 */
#define PE_CHECKSUM_OFFSET PE_NT_AT(optional.checkSum)
#define PE_CHECKSUM_SIZE 4
#define PE_CERTIFICATE_ENTRY_OFFSET PE_NT_AT(optional.directories[PE_DIRECTORY_SECURITY])
#define PE_CERTIFICATE_ENTRY_SIZE 8
#define PE_CRC_SKIP_HEADERS_START PE_NT_HEADERS_SIZE /* from e_lfanew */

#ifdef __cplusplus
static_assert(sizeof(PeDosHeader) == PE_DOS_HEADER_SIZE, "DOS header is 64 bytes");
static_assert(PE_LFANEW_OFFSET == 60, "e_lfanew at 60");
static_assert(sizeof(PeFileHeader) == 20, "file header is 20 bytes");
static_assert(sizeof(PeOptionalHeader) == PE_OPTIONAL_HEADER_SIZE, "PE32 optional header is 224 bytes");
static_assert(sizeof(PeNtHeaders) == PE_NT_HEADERS_SIZE, "NT headers are 248 bytes");
static_assert(sizeof(PeSectionHeader) == PE_SECTION_HEADER_SIZE, "section header is 40 bytes");
static_assert(PE_NT_AT(optional) == 24, "optional header after the signature and file header");
static_assert(PE_ENTRY_POINT_OFFSET == 40, "AddressOfEntryPoint at 40");
static_assert(PE_NT_AT(optional.sizeOfImage) == 80, "SizeOfImage at 80");
static_assert(PE_CHECKSUM_OFFSET == 88, "CheckSum at 88");
static_assert(PE_NT_AT(optional.directoryCount) == 116, "NumberOfRvaAndSizes at 116");
static_assert(PE_CERTIFICATE_ENTRY_OFFSET == 152, "certificate-table entry at 152");
static_assert(offsetof(PeSectionHeader, characteristics) == 36, "section characteristics at 36");
#endif

/* --- encoders and decoders -------------------------------------------------------- */

static inline void PeDecodeNtHeaders(const uint8_t *in, PeNtHeaders *h)
{
    for (size_t i = 0; i < PE_SIGNATURE_SIZE; i++)
        h->signature[i] = in[i];
    PeFileHeader *f = &h->file;
    f->machine = LeGet16(in + PE_NT_AT(file.machine));
    f->sectionCount = LeGet16(in + PE_NT_AT(file.sectionCount));
    f->timeDateStamp = LeGet32(in + PE_NT_AT(file.timeDateStamp));
    f->symbolTable = LeGet32(in + PE_NT_AT(file.symbolTable));
    f->symbolCount = LeGet32(in + PE_NT_AT(file.symbolCount));
    f->optionalHeaderSize = LeGet16(in + PE_NT_AT(file.optionalHeaderSize));
    f->characteristics = LeGet16(in + PE_NT_AT(file.characteristics));
    PeOptionalHeader *o = &h->optional;
    o->magic = LeGet16(in + PE_NT_AT(optional.magic));
    o->linkerVersion[0] = in[PE_NT_AT(optional.linkerVersion)];
    o->linkerVersion[1] = in[PE_NT_AT(optional.linkerVersion) + 1];
    o->sizeOfCode = LeGet32(in + PE_NT_AT(optional.sizeOfCode));
    o->sizeOfInitializedData = LeGet32(in + PE_NT_AT(optional.sizeOfInitializedData));
    o->sizeOfUninitializedData = LeGet32(in + PE_NT_AT(optional.sizeOfUninitializedData));
    o->entryPoint = LeGet32(in + PE_NT_AT(optional.entryPoint));
    o->baseOfCode = LeGet32(in + PE_NT_AT(optional.baseOfCode));
    o->baseOfData = LeGet32(in + PE_NT_AT(optional.baseOfData));
    o->imageBase = LeGet32(in + PE_NT_AT(optional.imageBase));
    o->sectionAlignment = LeGet32(in + PE_NT_AT(optional.sectionAlignment));
    o->fileAlignment = LeGet32(in + PE_NT_AT(optional.fileAlignment));
    for (size_t i = 0; i < 6; i++)
        o->versions[i] = LeGet16(in + PE_NT_AT(optional.versions) + 2 * i);
    o->win32VersionValue = LeGet32(in + PE_NT_AT(optional.win32VersionValue));
    o->sizeOfImage = LeGet32(in + PE_NT_AT(optional.sizeOfImage));
    o->sizeOfHeaders = LeGet32(in + PE_NT_AT(optional.sizeOfHeaders));
    o->checkSum = LeGet32(in + PE_NT_AT(optional.checkSum));
    o->subsystem = LeGet16(in + PE_NT_AT(optional.subsystem));
    o->dllCharacteristics = LeGet16(in + PE_NT_AT(optional.dllCharacteristics));
    o->stackReserve = LeGet32(in + PE_NT_AT(optional.stackReserve));
    o->stackCommit = LeGet32(in + PE_NT_AT(optional.stackCommit));
    o->heapReserve = LeGet32(in + PE_NT_AT(optional.heapReserve));
    o->heapCommit = LeGet32(in + PE_NT_AT(optional.heapCommit));
    o->loaderFlags = LeGet32(in + PE_NT_AT(optional.loaderFlags));
    o->directoryCount = LeGet32(in + PE_NT_AT(optional.directoryCount));
    for (size_t i = 0; i < PE_DIRECTORY_COUNT; i++) {
        o->directories[i].address = LeGet32(in + PE_NT_AT(optional.directories) + 8 * i);
        o->directories[i].size = LeGet32(in + PE_NT_AT(optional.directories) + 8 * i + 4);
    }
}

static inline void PeEncodeNtHeaders(uint8_t *out, const PeNtHeaders *h)
{
    for (size_t i = 0; i < PE_SIGNATURE_SIZE; i++)
        out[i] = h->signature[i];
    const PeFileHeader *f = &h->file;
    LePut16(out + PE_NT_AT(file.machine), f->machine);
    LePut16(out + PE_NT_AT(file.sectionCount), f->sectionCount);
    LePut32(out + PE_NT_AT(file.timeDateStamp), f->timeDateStamp);
    LePut32(out + PE_NT_AT(file.symbolTable), f->symbolTable);
    LePut32(out + PE_NT_AT(file.symbolCount), f->symbolCount);
    LePut16(out + PE_NT_AT(file.optionalHeaderSize), f->optionalHeaderSize);
    LePut16(out + PE_NT_AT(file.characteristics), f->characteristics);
    const PeOptionalHeader *o = &h->optional;
    LePut16(out + PE_NT_AT(optional.magic), o->magic);
    out[PE_NT_AT(optional.linkerVersion)] = o->linkerVersion[0];
    out[PE_NT_AT(optional.linkerVersion) + 1] = o->linkerVersion[1];
    LePut32(out + PE_NT_AT(optional.sizeOfCode), o->sizeOfCode);
    LePut32(out + PE_NT_AT(optional.sizeOfInitializedData), o->sizeOfInitializedData);
    LePut32(out + PE_NT_AT(optional.sizeOfUninitializedData), o->sizeOfUninitializedData);
    LePut32(out + PE_NT_AT(optional.entryPoint), o->entryPoint);
    LePut32(out + PE_NT_AT(optional.baseOfCode), o->baseOfCode);
    LePut32(out + PE_NT_AT(optional.baseOfData), o->baseOfData);
    LePut32(out + PE_NT_AT(optional.imageBase), o->imageBase);
    LePut32(out + PE_NT_AT(optional.sectionAlignment), o->sectionAlignment);
    LePut32(out + PE_NT_AT(optional.fileAlignment), o->fileAlignment);
    for (size_t i = 0; i < 6; i++)
        LePut16(out + PE_NT_AT(optional.versions) + 2 * i, o->versions[i]);
    LePut32(out + PE_NT_AT(optional.win32VersionValue), o->win32VersionValue);
    LePut32(out + PE_NT_AT(optional.sizeOfImage), o->sizeOfImage);
    LePut32(out + PE_NT_AT(optional.sizeOfHeaders), o->sizeOfHeaders);
    LePut32(out + PE_NT_AT(optional.checkSum), o->checkSum);
    LePut16(out + PE_NT_AT(optional.subsystem), o->subsystem);
    LePut16(out + PE_NT_AT(optional.dllCharacteristics), o->dllCharacteristics);
    LePut32(out + PE_NT_AT(optional.stackReserve), o->stackReserve);
    LePut32(out + PE_NT_AT(optional.stackCommit), o->stackCommit);
    LePut32(out + PE_NT_AT(optional.heapReserve), o->heapReserve);
    LePut32(out + PE_NT_AT(optional.heapCommit), o->heapCommit);
    LePut32(out + PE_NT_AT(optional.loaderFlags), o->loaderFlags);
    LePut32(out + PE_NT_AT(optional.directoryCount), o->directoryCount);
    for (size_t i = 0; i < PE_DIRECTORY_COUNT; i++) {
        LePut32(out + PE_NT_AT(optional.directories) + 8 * i, o->directories[i].address);
        LePut32(out + PE_NT_AT(optional.directories) + 8 * i + 4, o->directories[i].size);
    }
}

static inline void PeDecodeSectionHeader(const uint8_t *in, PeSectionHeader *s)
{
    for (size_t i = 0; i < sizeof s->name; i++)
        s->name[i] = in[i];
    s->virtualSize = LeGet32(in + offsetof(PeSectionHeader, virtualSize));
    s->virtualAddress = LeGet32(in + offsetof(PeSectionHeader, virtualAddress));
    s->rawSize = LeGet32(in + offsetof(PeSectionHeader, rawSize));
    s->rawPointer = LeGet32(in + offsetof(PeSectionHeader, rawPointer));
    s->relocations = LeGet32(in + offsetof(PeSectionHeader, relocations));
    s->lineNumbers = LeGet32(in + offsetof(PeSectionHeader, lineNumbers));
    s->relocationCount = LeGet16(in + offsetof(PeSectionHeader, relocationCount));
    s->lineNumberCount = LeGet16(in + offsetof(PeSectionHeader, lineNumberCount));
    s->characteristics = LeGet32(in + offsetof(PeSectionHeader, characteristics));
}

static inline void PeEncodeSectionHeader(uint8_t *out, const PeSectionHeader *s)
{
    for (size_t i = 0; i < sizeof s->name; i++)
        out[i] = s->name[i];
    LePut32(out + offsetof(PeSectionHeader, virtualSize), s->virtualSize);
    LePut32(out + offsetof(PeSectionHeader, virtualAddress), s->virtualAddress);
    LePut32(out + offsetof(PeSectionHeader, rawSize), s->rawSize);
    LePut32(out + offsetof(PeSectionHeader, rawPointer), s->rawPointer);
    LePut32(out + offsetof(PeSectionHeader, relocations), s->relocations);
    LePut32(out + offsetof(PeSectionHeader, lineNumbers), s->lineNumbers);
    LePut16(out + offsetof(PeSectionHeader, relocationCount), s->relocationCount);
    LePut16(out + offsetof(PeSectionHeader, lineNumberCount), s->lineNumberCount);
    LePut32(out + offsetof(PeSectionHeader, characteristics), s->characteristics);
}

/* --- the resource tree -------------------------------------------------------------- */

/*
 * The resource section opens with a tree three levels deep -- type, name,
 * language -- of directories, each a 16-byte header and its entries, named
 * ones first.  An entry's name field is a number, or with
 * PE_RESOURCE_HIGH_BIT an offset of a counted UTF-16 string; its offset
 * field leads to a directory below (PE_RESOURCE_HIGH_BIT) or, at the
 * language level, to a data entry.  Offsets count from the tree's root; the
 * data entry's address is a relative virtual address.
 */
#define PE_RESOURCE_HIGH_BIT 0x80000000u
#define PE_RESOURCE_DIRECTORY_SIZE 16
#define PE_RESOURCE_ENTRY_SIZE 8
#define PE_RESOURCE_DATA_ENTRY_SIZE 16

#pragma pack(push, 1)
typedef struct PeResourceDirectory {
    uint32_t characteristics; /*  0 */
    uint32_t timeDateStamp;   /*  4 */
    uint16_t version[2];      /*  8 */
    uint16_t namedCount;      /* 12 */
    uint16_t numberedCount;   /* 14 */
} PeResourceDirectory;

typedef struct PeResourceEntry {
    uint32_t name;   /* 0: a number, or PE_RESOURCE_HIGH_BIT | offset of the name */
    uint32_t offset; /* 4: PE_RESOURCE_HIGH_BIT | a directory, or a data entry */
} PeResourceEntry;

typedef struct PeResourceDataEntry {
    uint32_t address;  /*  0: relative virtual address of the data */
    uint32_t size;     /*  4 */
    uint32_t codePage; /*  8 */
    uint32_t reserved; /* 12 */
} PeResourceDataEntry;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(PeResourceDirectory) == PE_RESOURCE_DIRECTORY_SIZE, "resource directory is 16 bytes");
static_assert(sizeof(PeResourceEntry) == PE_RESOURCE_ENTRY_SIZE, "resource entry is 8 bytes");
static_assert(sizeof(PeResourceDataEntry) == PE_RESOURCE_DATA_ENTRY_SIZE, "resource data entry is 16 bytes");
static_assert(offsetof(PeResourceDirectory, namedCount) == 12, "named entries counted at 12");
#endif

static inline void PeDecodeResourceDirectory(const uint8_t *in, PeResourceDirectory *d)
{
    d->characteristics = LeGet32(in + offsetof(PeResourceDirectory, characteristics));
    d->timeDateStamp = LeGet32(in + offsetof(PeResourceDirectory, timeDateStamp));
    d->version[0] = LeGet16(in + offsetof(PeResourceDirectory, version));
    d->version[1] = LeGet16(in + offsetof(PeResourceDirectory, version) + 2);
    d->namedCount = LeGet16(in + offsetof(PeResourceDirectory, namedCount));
    d->numberedCount = LeGet16(in + offsetof(PeResourceDirectory, numberedCount));
}

static inline void PeEncodeResourceDirectory(uint8_t *out, const PeResourceDirectory *d)
{
    LePut32(out + offsetof(PeResourceDirectory, characteristics), d->characteristics);
    LePut32(out + offsetof(PeResourceDirectory, timeDateStamp), d->timeDateStamp);
    LePut16(out + offsetof(PeResourceDirectory, version), d->version[0]);
    LePut16(out + offsetof(PeResourceDirectory, version) + 2, d->version[1]);
    LePut16(out + offsetof(PeResourceDirectory, namedCount), d->namedCount);
    LePut16(out + offsetof(PeResourceDirectory, numberedCount), d->numberedCount);
}

static inline void PeDecodeResourceEntry(const uint8_t *in, PeResourceEntry *e)
{
    e->name = LeGet32(in + offsetof(PeResourceEntry, name));
    e->offset = LeGet32(in + offsetof(PeResourceEntry, offset));
}

static inline void PeEncodeResourceEntry(uint8_t *out, const PeResourceEntry *e)
{
    LePut32(out + offsetof(PeResourceEntry, name), e->name);
    LePut32(out + offsetof(PeResourceEntry, offset), e->offset);
}

static inline void PeDecodeResourceDataEntry(const uint8_t *in, PeResourceDataEntry *e)
{
    e->address = LeGet32(in + offsetof(PeResourceDataEntry, address));
    e->size = LeGet32(in + offsetof(PeResourceDataEntry, size));
    e->codePage = LeGet32(in + offsetof(PeResourceDataEntry, codePage));
    e->reserved = LeGet32(in + offsetof(PeResourceDataEntry, reserved));
}

static inline void PeEncodeResourceDataEntry(uint8_t *out, const PeResourceDataEntry *e)
{
    LePut32(out + offsetof(PeResourceDataEntry, address), e->address);
    LePut32(out + offsetof(PeResourceDataEntry, size), e->size);
    LePut32(out + offsetof(PeResourceDataEntry, codePage), e->codePage);
    LePut32(out + offsetof(PeResourceDataEntry, reserved), e->reserved);
}

#endif
