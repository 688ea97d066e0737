/*
 * output_stage.cpp -- the OutputChunk every output byte passes through:
 * progress accounting (shown by the meter through base/progress.h), the
 * running CRC, the write, the write check and a turn of the message queue
 * that offers to abort.
 */
#include "extract/output_stage.h"

#include "cipher/crc32.h"
#include "extract/entry_output.h"
#include "base/message_text.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/progress.h"
#include "base/sfx_state.h"

OutputStage stage;

static_assert(WRITE_SIZE % CHUNK_SIZE == 0 && WRITE_SIZE <= CHUNK_BUFFER_SIZE,
              "whole chunks fill the buffer, so the bytes waiting never pass it");

/* The key-transition bit of WM_CHAR's second parameter. */
#define KEY_TRANSITION_BIT 0x80000000u

void CountOutput(void)
{
    sfx.bytesDone += stage.chunkUsed;
    stage.chunkUsed = 0;
    /* Only the distance since the last update counts: the 32-bit counts
     * wrap after 4 GiB of output in one run, and the unsigned difference
     * stays right across the wrap. */
    if (sfx.bytesDone - sfx.bytesAtLastUpdate >= PROGRESS_STEP) {
        sfx.bytesAtLastUpdate = sfx.bytesDone;
        ShowProgress();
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
