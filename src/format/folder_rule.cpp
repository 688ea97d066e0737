/*
 * folder_rule.cpp -- the folder rule shared by the builder and the program.
 *
 * The folder is read by characters, as the file system reads it: in a
 * double-byte code page the second byte of a character may be '\' or '/',
 * which the program refuses in a folder outright (it cannot be told from a
 * separator by every call on the way).  Components are then judged as entry
 * names are: no way up, no device.
 */
#include "format/folder_rule.h"

static int IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

static int Fault(FolderJudgement *judgement, int verdict, uint32_t at, uint32_t length)
{
    judgement->at = at;
    judgement->length = length;
    return verdict;
}

int JudgeFolder(const uint8_t *folder, uint32_t length, EntryNameLeadByteTest isLeadByte, FolderJudgement *judgement)
{
    const uint8_t *end = folder + length;
    uint32_t rest = 0;

    judgement->start = FOLDER_FROM_PROGRAM;
    judgement->at = judgement->length = 0;
    for (uint32_t at = 0; at < length; at++) {
        uint8_t c = folder[at];
        if (isLeadByte && isLeadByte(c) && at + 1 < length) {
            if (IsSeparator(folder[at + 1]))
                return Fault(judgement, FOLDER_SPLIT_SEPARATOR, at + 1, 1);
            at++;
        } else if (c < 0x20) {
            return Fault(judgement, FOLDER_CONTROL, at, 1);
        } else if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
            return Fault(judgement, FOLDER_BAD_CHARACTER, at, 1);
        } else if (c == ':' && !(at == 1 && IsLetter(folder[0]))) {
            return Fault(judgement, FOLDER_BAD_COLON, at, 1);
        }
    }

    if (length >= 2 && folder[1] == ':') {
        rest = 2;
        judgement->start = length > 2 && IsSeparator(folder[2]) ? FOLDER_ABSOLUTE : FOLDER_FROM_DRIVE;
    } else if (length >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
        /* \\server\share: both there; \\?\ and \\.\ name devices. */
        const uint8_t *server = folder + 2;
        const uint8_t *serverEnd = FindSeparator(server, end, isLeadByte);
        const uint8_t *share = serverEnd + 1;
        const uint8_t *shareEnd = share < end ? FindSeparator(share, end, isLeadByte) : end;
        uint32_t serverLength = (uint32_t)(serverEnd - server);
        if (serverLength == 0 || (serverLength == 1 && (server[0] == '?' || server[0] == '.')) || share >= end ||
            shareEnd == share)
            return Fault(judgement, FOLDER_BAD_SHARE, 0, 2);
        rest = (uint32_t)(shareEnd - folder);
        judgement->start = FOLDER_ABSOLUTE;
    } else if (length >= 1 && IsSeparator(folder[0])) {
        judgement->start = FOLDER_FROM_ROOT;
    }

    for (const uint8_t *p = folder + rest; p < end;) {
        const uint8_t *stop = FindSeparator(p, end, isLeadByte);
        uint32_t dots = 0;
        while (p + dots < stop && p[dots] == '.')
            dots++;
        if (stop > p && dots == (uint32_t)(stop - p) && dots >= 2)
            return Fault(judgement, FOLDER_LEADS_UP, (uint32_t)(p - folder), dots);
        if (stop > p && EntryNameIsDevice(p, stop))
            return Fault(judgement, FOLDER_DEVICE, (uint32_t)(p - folder), (uint32_t)(stop - p));
        p = stop < end ? stop + 1 : end;
    }
    return FOLDER_OK;
}
