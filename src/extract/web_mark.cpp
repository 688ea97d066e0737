/*
 * web_mark.cpp -- the program's own Mark of the Web, passed on to what it
 * writes (see web_mark.h).  The stream is reached by its name after the
 * file's, with the same file calls as the file itself.
 */
#include "extract/web_mark.h"

#include "base/bytes.h"
#include "base/sfx_state.h"
#include "base/sfx_config.h"

static char webMark[WEB_MARK_SIZE];
static UINT webMarkLength; /* 0: no mark to pass on */

/* `path` and the stream's name in `out`, a PATH_BUFFER_SIZE buffer:
 * FALSE when they do not fit (the file stays unmarked). */
static BOOL StreamPath(char *out, const char *path)
{
    size_t used = TextLength(path);
    if (used + sizeof ZONE_STREAM > PATH_BUFFER_SIZE)
        return FALSE;
    CopyBytes(out, path, used);
    CopyBytes(out + used, ZONE_STREAM, sizeof ZONE_STREAM);
    return TRUE;
}

void ReadWebMark(void)
{
    char path[PATH_BUFFER_SIZE];

    webMarkLength = 0;
    if ((sfxConfig.flags & SFXF_NO_MARK) || !StreamPath(path, sfx.selfPath))
        return;
    HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_NONE);
    if (file == HFILE_ERROR)
        return; /* not downloaded, or no named streams here */
    UINT got = _lread(file, webMark, WEB_MARK_SIZE);
    _lclose(file);
    if (got != (UINT)HFILE_ERROR)
        webMarkLength = got;
}

void MarkWrittenFile(const char *path)
{
    char streamPath[PATH_BUFFER_SIZE];

    if (webMarkLength == 0 || !StreamPath(streamPath, path))
        return;
    HFILE file = _lcreat(streamPath, 0);
    if (file == HFILE_ERROR)
        return;
    _lwrite(file, webMark, webMarkLength);
    _lclose(file);
}
