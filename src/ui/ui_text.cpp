/* ui_text.cpp -- bounded formatting for the dialogs' texts. */
#include "ui/ui_text.h"

#include "extract/paths.h"
#include "resources/resource_store.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "startup/sfx_config.h"
#include "base/sfx_state.h"
#include "ui/main_dialog.h"

/* Appends one byte when there is room for it and the terminator. */
static void PutByte(char *out, size_t outSize, size_t *used, char c)
{
    if (*used + 1 < outSize)
        out[(*used)++] = c;
}

size_t FormatText(char *out, size_t outSize, const char *format, const char *text, int number)
{
    size_t used = 0;
    const char *p = format;

    if (outSize == 0)
        return 0;
    while (*p) {
        if (p[0] == '%' && p[1] == 's') {
            for (const char *t = text ? text : ""; *t; t++)
                PutByte(out, outSize, &used, *t);
            p += 2;
        } else if (p[0] == '%' && p[1] == 'd') {
            /* Digits are formed backwards in a small buffer; the value is
             * taken as unsigned so that the most negative int works too. */
            char digits[12];
            int count = 0;
            unsigned int value = number < 0 ? 0u - (unsigned int)number : (unsigned int)number;
            do {
                digits[count++] = (char)('0' + value % 10);
                value /= 10;
            } while (value != 0);
            if (number < 0)
                PutByte(out, outSize, &used, '-');
            while (count > 0)
                PutByte(out, outSize, &used, digits[--count]);
            p += 2;
        } else if (p[0] == '%' && p[1] == '%') {
            PutByte(out, outSize, &used, '%');
            p += 2;
        } else {
            PutByte(out, outSize, &used, *p);
            p++;
        }
    }
    out[used] = 0;
    return used;
}

void FormatIntro(char *out, size_t outSize)
{
    const char *name = BaseNameConst(sfx.selfPath);

    if (TextLength(name) > INTRO_NAME_LIMIT)
        name = PackedString(STR_THIS_FILE);
    FormatText(out, outSize, PackedString(STR_INTRO), name, 0);
}

void FormatMainCaption(char *out, size_t outSize)
{
    if (sfxConfig.flags & SFXF_SETUP_TITLE) {
        const char *title = sfx.customTitle;
        if (title == 0 || title[0] == 0)
            title = PackedString(STR_SETUP);
        CopyText(out, title, outSize);
        return;
    }
    FormatText(out, outSize, SFX_CAPTION " - %s", BaseNameConst(sfx.selfPath), 0);
}
