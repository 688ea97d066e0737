/*
 * output_stage.cpp -- the OutputChunk every output byte passes through:
 * progress accounting, the running CRC, the write, the write check and a
 * turn of the message queue that offers to abort.
 */
#include "extract/output_stage.h"

#include "cipher/crc32.h"
#include "extract/entry_output.h"
#include "extract/paths.h"
#include "resources/resource_store.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "startup/sfx_config.h"
#include "base/sfx_state.h"
#include "ui/dialog_items.h"

OutputStage stage;

static_assert(WRITE_SIZE % CHUNK_SIZE == 0 && WRITE_SIZE <= CHUNK_BUFFER_SIZE,
              "whole chunks fill the buffer, so the bytes waiting never pass it");

/* The key-transition bit of WM_CHAR's second parameter. */
#define KEY_TRANSITION_BIT 0x80000000u
#define UNZIPPING_TEXT_SIZE 300 /* "Unzipping " and a name of up to 263 characters */

WORD ProgressPercent(void)
{
    DWORD total = sfxConfig.totalSize;
    DWORD done = sfx.bytesDone;
    if (total == 0)
        return 0;
    if (done >= total)
        return 100;
    /* done < total, so the percentage is below 100 and comes out bit by bit
     * with 64-bit shifts and subtractions: a 64-bit division would pull the
     * compiler's runtime (and its unwind tables) into the program. */
    unsigned long long rest = (unsigned long long)done * 100u;
    WORD percent = 0;
    for (int bit = 6; bit >= 0; bit--) {
        unsigned long long step = (unsigned long long)total << bit;
        if (rest >= step) {
            rest -= step;
            percent |= (WORD)(1u << bit);
        }
    }
    return percent;
}

void RefreshMeter(void)
{
    if (sfx.meterShown)
        SendDlgItemMessageA(sfx.mainWindow, IDC_METER, MM_SETPOS, (WPARAM)ProgressPercent(), 0);
    InvalidateRect(GetDlgItem(sfx.mainWindow, IDC_METER), 0, FALSE);
    UpdateWindow(sfx.mainWindow);
}

void CountOutput(void)
{
    sfx.bytesDone += stage.chunkUsed;
    stage.chunkUsed = 0;
    /* Only the distance since the last update counts: the 32-bit counts
     * wrap after 4 GiB of output in one run, and the unsigned difference
     * stays right across the wrap. */
    if (sfx.bytesDone - sfx.bytesAtLastUpdate >= PROGRESS_STEP) {
        sfx.bytesAtLastUpdate = sfx.bytesDone;
        RefreshMeter();
    }
}

void FlushChunk(void)
{
    CountOutput();
    if ((DWORD)(stage.writePointer - stage.chunk) >= WRITE_SIZE)
        WriteChunk();
}

/* The header's uncompressed size is counted down as the file is written.
 * Data that runs past it is damaged, or a stream built to fill the disk
 * (a few kilobytes of Deflate can claim gigabytes): the run ends before a
 * byte past that size is written, and the file is removed. */
void WriteChunk(void)
{
    DWORD used = (DWORD)(stage.writePointer - stage.chunk);
    /* The header is packed: its fields are reached by name, never through a
     * DWORD pointer, which would be a misaligned load. */
    if (used > sfx.localHeader.uncompressedSize)
        DamagedEntry();
    sfx.localHeader.uncompressedSize -= used;
    UpdateCrc(stage.chunk, used);
    stage.writePointer = stage.chunk;
    CheckWrite((LONG)_lwrite(sfx.outputFile, (LPCSTR)stage.chunk, (UINT)used), used);
}

void FlushWindow(const BYTE *source, WORD count)
{
    while (count != 0) {
        DWORD piece = CHUNK_SIZE - stage.chunkUsed;
        if (piece > count)
            piece = count;
        CopyBytes(stage.writePointer, source, piece);
        stage.writePointer += piece;
        stage.chunkUsed += piece;
        if (stage.chunkUsed == CHUNK_SIZE)
            FlushChunk();
        count = (WORD)(count - piece);
        source += piece;
    }
}

void CheckWrite(LONG written, DWORD wanted)
{
    if (written == HFILE_ERROR || (DWORD)written != wanted) {
        char text[1024];
        wsprintfA(text, PackedString(STR_WRITE_ERROR), sfx.displayPath);
        CopyText(sfx.messageBuffer, text, MESSAGE_BUFFER_SIZE);
        FatalMessage(sfx.messageBuffer);
    }
    if (PumpMessages())
        RaiseFatal(FATAL_ABORT);
}

static int abortQuestionOpen;

BOOL AskAbortQuestion(void)
{
    int answer;

    if (abortQuestionOpen)
        return FALSE;
    abortQuestionOpen = 1;
    answer = MessageBoxA(sfx.mainWindow, PackedString(STR_ABORT_QUESTION), SFX_CAPTION,
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    abortQuestionOpen = 0;
    return answer == IDYES;
}

/* A press aimed at the dialog or one of its controls asks whether to abort;
 * presses elsewhere are dropped. */
static BOOL AskAbort(HWND target, BOOL *asked)
{
    *asked = FALSE;
    if (!sfx.mainWindow || (target != sfx.mainWindow && GetParent(target) != sfx.mainWindow))
        return FALSE;
    *asked = TRUE;
    return AskAbortQuestion();
}

/*
 * A request to close the dialog during a run (Close, Escape, the close box,
 * the system menu, Alt+F4, a WM_CLOSE from outside) reaches the dialog
 * procedure through a dispatch here or through a box's own message loop; it
 * asks the same question, and a Yes there is kept in abortChosen and ends
 * the run at the next turn.
 */
BOOL PumpMessages(void)
{
    MSG msg;

    if (sfx.abortChosen)
        return TRUE;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        BOOL asked, abort;
        switch (msg.message) {
        case WM_SETCURSOR:
        case WM_MOUSEMOVE:
        case WM_NCMOUSEMOVE:
            SetCursor(sfx.waitCursor);
            break;
        case WM_CHAR:
            if (!((DWORD)msg.lParam & KEY_TRANSITION_BIT))
                break;
            /* fall through */
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            abort = AskAbort(msg.hwnd, &asked);
            if (asked)
                return abort; /* one question per call; the rest waits */
            break;
        default:
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (sfx.abortChosen)
                return TRUE;
            break;
        }
    }
    return FALSE;
}

void FormatUnzipping(char *buffer) { wsprintfA(buffer, PackedString(STR_UNZIPPING), BaseNameConst(sfx.displayPath)); }

void ShowUnzipping(void)
{
    char text[UNZIPPING_TEXT_SIZE];
    FormatUnzipping(text);
    if (sfx.meterShown)
        return;
    SetDlgItemTextA(sfx.mainWindow, IDC_STATUS, text);
    InvalidateRect(GetDlgItem(sfx.mainWindow, IDC_STATUS), 0, FALSE);
}
