/*
 * settings_block.cpp -- the builder's texts, five zero-terminated strings
 * right before the archive: default folder, the installer's command (read
 * only under SFXF_RUN_COMMAND), intro message, title, info text; and under
 * SFXF_ABOUT_TEXT a sixth, the About box's text
 * (format/settings_block_layout.h).
 *
 * The builder keeps the block within SETTINGS_BLOCK_LIMIT bytes and each
 * string within its buffer.  A block that breaks the first rule, or holds
 * fewer than five terminated strings, is refused as corrupt, and so is a
 * default folder longer than its buffer (a cut folder names another one),
 * and, in installer mode, a command that is too long or names no program;
 * any other string longer than its buffer is cut.  Nothing is read or
 * written past a buffer.
 */
#include "startup/settings_block.h"

#include "startup/startup.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "extract/disk_set.h"
#include "extract/input_reader.h"
#include "format/run_command_rule.h"

static_assert(PATH_BUFFER_SIZE == SETTINGS_FOLDER_LIMIT + 1 && RUN_COMMAND_SIZE == SETTINGS_COMMAND_LIMIT + 1 &&
                  INTRO_TEXT_SIZE == SETTINGS_INTRO_LIMIT + 1 && CUSTOM_TITLE_SIZE == SETTINGS_TITLE_LIMIT + 1 &&
                  INFO_TEXT_SIZE == SETTINGS_INFO_LIMIT + 1 && ABOUT_TEXT_SIZE == SETTINGS_ABOUT_LIMIT + 1 &&
                  SETTINGS_BLOCK_LIMIT <= SETTINGS_PARSE_BUFFER_SIZE,
              "each string's buffer holds its longest text and the terminator");

static BYTE *readBuffer;
static char *parseBuffer;

static void ReleaseBuffers(void)
{
    if (readBuffer != 0)
        LocalFree(readBuffer);
    if (parseBuffer != 0)
        LocalFree(parseBuffer);
    readBuffer = 0;
    parseBuffer = 0;
}

PF_NORETURN static void SettingsCorrupt(void)
{
    ReleaseBuffers();
    FatalHeaderCorrupt();
}

/* Copies the string at *next into dst (cut to dstSize) and steps past it. */
static void TakeString(const char **next, char *dst, DWORD dstSize)
{
    DWORD length = (DWORD)TextLength(*next);
    if (dst != 0)
        CopyCut(dst, dstSize, *next, length);
    *next += length + 1;
}

void ReadSettingsBlock(void)
{
    DWORD offset = sfxConfig.settingsOffset;
    if (offset == 0)
        return;
    DWORD length = sfxConfig.archiveStart - offset;

    if (sfx.multiDisk)
        SwitchSegment(1, TRUE);

    readBuffer = (BYTE *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, SETTINGS_BLOCK_LIMIT);
    parseBuffer = (char *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, SETTINGS_PARSE_BUFFER_SIZE);
    if (readBuffer == 0 || parseBuffer == 0)
        SettingsCorrupt();
    if (sfxConfig.archiveStart <= offset || length > SETTINGS_BLOCK_LIMIT)
        SettingsCorrupt();

    if (!SeekTo(sfx.archiveFile, offset))
        SettingsCorrupt();
    if (ReadArchive(readBuffer, length) != length)
        SettingsCorrupt();
    CopyBytes(parseBuffer, readBuffer, length);

    /* A terminator for every string read, or they would run off the block. */
    BOOL withAbout = (sfxConfig.flags & SFXF_ABOUT_TEXT) != 0;
    int terminators = 0;
    for (DWORD i = 0; i < length; i++)
        if (parseBuffer[i] == 0)
            terminators++;
    if (terminators < SETTINGS_STRING_COUNT + withAbout)
        SettingsCorrupt();

    const char *next = parseBuffer;
    /* The builder never writes a folder longer than the buffer; a longer
     * one is damage, and a cut folder would be another folder. */
    if (TextLength(next) > PATH_BUFFER_SIZE - 1)
        SettingsCorrupt();
    TakeString(&next, sfx.unzipFolder, PATH_BUFFER_SIZE);
    if (sfxConfig.flags & SFXF_RUN_COMMAND) {
        /* A cut command is another command, and one without a program
         * could start nothing. */
        RunCommandParts parts;
        if (TextLength(next) > RUN_COMMAND_SIZE - 1 || !RunCommandSplit(next, &parts))
            SettingsCorrupt();
        TakeString(&next, sfx.runCommand, RUN_COMMAND_SIZE);
    } else {
        TakeString(&next, 0, 0);
    }
    if (*next != 0) {
        sfx.introText = (char *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, INTRO_TEXT_SIZE);
        if (sfx.introText == 0)
            SettingsCorrupt();
    } else {
        sfx.introText = 0;
    }
    TakeString(&next, sfx.introText, INTRO_TEXT_SIZE);
    TakeString(&next, (sfxConfig.flags & SFXF_CUSTOM_TITLE) ? sfx.customTitle : 0, CUSTOM_TITLE_SIZE);
    TakeString(&next, sfx.infoText, INFO_TEXT_SIZE);
    if (withAbout) {
        sfx.aboutText = (char *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, ABOUT_TEXT_SIZE);
        if (sfx.aboutText == 0)
            SettingsCorrupt();
        TakeString(&next, sfx.aboutText, ABOUT_TEXT_SIZE);
    }

    ReleaseBuffers();
}
