/*
 * record_signatures.cpp -- the five Zip record signatures, built at start-up.
 *
 * The program image must not hold a whole signature: a Zip tool that scans
 * the finished self-extractor for records would otherwise find false ones
 * in the program's data.  Each is stored as its last three bytes and gets
 * its leading 'P' only in memory.
 */
#include "extract/zip_format.h"

BYTE recordSignatures[SIG_COUNT][5];

static const BYTE signatureTails[SIG_COUNT][3] = {
    {'K', 3, 4},     /* local file header */
    {'K', 1, 2},     /* central directory file header */
    {'K', 5, 6},     /* end of central directory */
    {'K', 7, 8},     /* spanning signature, data descriptor */
    {'K', '0', '0'}, /* temporary spanning marker */
};

void BuildRecordSignatures(void)
{
    for (int i = 0; i < SIG_COUNT; i++) {
        recordSignatures[i][0] = 'P';
        recordSignatures[i][1] = signatureTails[i][0];
        recordSignatures[i][2] = signatureTails[i][1];
        recordSignatures[i][3] = signatureTails[i][2];
        recordSignatures[i][4] = 0;
    }
}
