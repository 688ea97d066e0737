/*
 * record_signatures.h -- the Zip records as the walk reads them: their
 * signatures and the fixed fields after them (layouts, flags and methods are
 * in format/zip_records.h).
 *
 * The walk reads a record's signature, then its fixed fields in one piece
 * straight into the record's structure.  The program image holds none of
 * the four-byte record signatures whole: each is stored as its last three
 * bytes and built at start-up behind 'P'.
 */
#ifndef EXTRACT_RECORD_SIGNATURES_H
#define EXTRACT_RECORD_SIGNATURES_H

#include "format/zip_records.h"
#include "platform/platform.h"

/* The fixed fields after the signature, as read in one piece. */
#define LOCAL_HEADER_SIZE (ZIP_LOCAL_HEADER_SIZE - ZIP_SIGNATURE_SIZE)
#define CENTRAL_HEADER_SIZE (ZIP_CENTRAL_HEADER_SIZE - ZIP_SIGNATURE_SIZE)
#define END_RECORD_SIZE (ZIP_END_RECORD_SIZE - ZIP_SIGNATURE_SIZE)

/* The records by kind (ZIP_KIND_* in format/zip_records.h):
 *   LOCAL_HEADER 50 4B 03 04, CENTRAL_HEADER 50 4B 01 02, END_RECORD 50 4B 05 06,
 *   SPANNING 50 4B 07 08 (also opens a data descriptor), SPANNING_MARKER 50 4B 30 30. */

/* Built by BuildRecordSignatures: 'P', the three stored bytes, a terminator. */
extern BYTE recordSignatures[ZIP_KIND_COUNT][5];
void BuildRecordSignatures(void);

#ifdef __cplusplus
static_assert(sizeof(ZipCentralHeader) == CENTRAL_HEADER_SIZE, "central header layout");
static_assert(sizeof(ZipEndRecord) == END_RECORD_SIZE, "end record layout");
#endif

#endif
