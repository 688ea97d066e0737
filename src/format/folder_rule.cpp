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

/*
 * One pass, by characters: each byte is tested as it comes, each component
 * when its end is reached.  After "\\" the first two components are the
 * server and the share: both must be there ("\\?\" and "\\.\" name devices).
 */
int JudgeFolder(const uint8_t *folder, uint32_t length, EntryNameLeadByteTest isLeadByte, FolderJudgement *judgement)
{
    uint32_t at = 0, first = 0;
    int shareParts = 0;

    judgement->at = judgement->length = 0;
    judgement->start = FOLDER_FROM_PROGRAM;
    if (length >= 2 && folder[1] == ':' && IsLetter(folder[0])) {
        at = first = 2;
        judgement->start = length > 2 && IsSeparator(folder[2]) ? FOLDER_ABSOLUTE : FOLDER_FROM_DRIVE;
    } else if (length >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
        at = first = 2;
        shareParts = 2;
        judgement->start = FOLDER_ABSOLUTE;
    } else if (length >= 1 && IsSeparator(folder[0])) {
        judgement->start = FOLDER_FROM_ROOT;
    }
    for (;; at++) {
        if (at == length || IsSeparator(folder[at])) {
            const uint8_t *component = folder + first;
            uint32_t size = at - first, dots = 0;
            while (dots < size && component[dots] == '.')
                dots++;
            if (shareParts > 0) {
                if (size == 0 || (shareParts == 2 && size == 1 && (dots == 1 || component[0] == '?')))
                    return Fault(judgement, FOLDER_BAD_SHARE, 0, 2);
                shareParts--;
            } else if (size >= 2 && dots == size) {
                return Fault(judgement, FOLDER_LEADS_UP, first, size);
            } else if (size > 0 && EntryNameIsDevice(component, folder + at)) {
                return Fault(judgement, FOLDER_DEVICE, first, size);
            }
            if (at == length)
                return shareParts > 0 ? Fault(judgement, FOLDER_BAD_SHARE, 0, 2) : FOLDER_OK;
            first = at + 1;
            continue;
        }
        uint8_t c = folder[at];
        if (isLeadByte && isLeadByte(c) && at + 1 < length) {
            if (IsSeparator(folder[++at]))
                return Fault(judgement, FOLDER_SPLIT_SEPARATOR, at, 1);
        } else if (c < 0x20) {
            return Fault(judgement, FOLDER_CONTROL, at, 1);
        } else if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
            return Fault(judgement, FOLDER_BAD_CHARACTER, at, 1);
        } else if (c == ':') {
            return Fault(judgement, FOLDER_BAD_COLON, at, 1);
        }
    }
}
