/* ui_text.cpp -- the texts the main dialog derives from the program's name. */
#include "ui/ui_text.h"

#include "extract/paths.h"
#include "base/message_text.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "ui/main_dialog.h"

void FormatIntro(char *out, size_t outSize)
{
    const char *name = BaseNameConst(sfx.selfPath);

    // A base name over INTRO_NAME_LIMIT (24) characters, say 30, gives way to the packed
    // STR_THIS_FILE text.
    if (TextLength(name) > INTRO_NAME_LIMIT)
        name = PackedString(STR_THIS_FILE);
    FormatText(out, outSize, PackedString(STR_INTRO), name, 0);
}

void FormatMainCaption(char *out, size_t outSize)
{
    if (sfxConfig.flags & SFXF_SETUP_TITLE) {
        const char *title = sfx.customTitle;
        // A null or empty custom title falls back to STR_SETUP.
        if (title == 0 || title[0] == 0)
            title = PackedString(STR_SETUP);
        CopyText(out, title, outSize);
        return;
    }
    // SFX_CAPTION joins the literal at compile time; here the base name is not length-limited.
    FormatText(out, outSize, SFX_CAPTION " - %s", BaseNameConst(sfx.selfPath), 0);
}
