/*
 * record_signatures.cpp -- the five Zip record signatures, built at start-up.
 *
 * The program image must not hold a whole signature: a Zip tool that scans
 * the finished self-extractor for records would otherwise find false ones
 * in the program's data.  Each is stored as its last three bytes and gets
 * its leading 'P' only in memory.
 */
#include "extract/record_signatures.h"

BYTE recordSignatures[ZIP_KIND_COUNT][5];

static const BYTE signatureTails[ZIP_KIND_COUNT][3] = {
    {ZIP_SIGNATURE_LEAD1, ZIP_LOCAL_HEADER_TAG},    /* local file header */
    {ZIP_SIGNATURE_LEAD1, ZIP_CENTRAL_HEADER_TAG},  /* central directory file header */
    {ZIP_SIGNATURE_LEAD1, ZIP_END_RECORD_TAG},      /* end of central directory */
    {ZIP_SIGNATURE_LEAD1, ZIP_SPANNING_TAG},        /* spanning signature, data descriptor */
    {ZIP_SIGNATURE_LEAD1, ZIP_SPANNING_MARKER_TAG}, /* temporary spanning marker */
};

void BuildRecordSignatures(void)
{
    for (int i = 0; i < ZIP_KIND_COUNT; i++) {
        recordSignatures[i][0] = ZIP_SIGNATURE_LEAD0;
        recordSignatures[i][1] = signatureTails[i][0];
        recordSignatures[i][2] = signatureTails[i][1];
        recordSignatures[i][3] = signatureTails[i][2];
        recordSignatures[i][4] = 0;
    }
}
