/*
 * meter.cpp -- the MeterControl.  The control keeps two 16-bit words, a
 * range and a position, in its window extra bytes, and repaints at once
 * whenever one is set, so a caller that moves it sees the new bar before it
 * goes on.  The text is formed anew at every paint from the entry being
 * written, so it follows the run without being told.
 *
 * The meter also answers the run's progress calls (base/progress.h): the
 * position it is sent and "Unzipping" with the entry's name.
 */
#include "ui/meter.h"

#include "base/bytes.h"
#include "base/message_text.h"
#include "base/progress.h"
#include "base/sfx_config.h"
#include "extract/paths.h"

#define METER_INITIAL_RANGE 100
#define METER_INITIAL_POS 50
#define POINTS_PER_INCH 72
#define METER_FACE_NAME "MS Sans Serif"

void RegisterMeterClass(HINSTANCE instance)
{
    WNDCLASSA meterClass;

    FillBytes(&meterClass, 0, sizeof meterClass);
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.lpfnWndProc = MeterWindowProc;
    meterClass.cbClsExtra = 0;
    meterClass.cbWndExtra = METER_WINDOW_EXTRA;
    meterClass.hInstance = instance;
    meterClass.hIcon = 0;
    meterClass.hCursor = LoadCursorA(0, IDC_ARROW);
    meterClass.hbrBackground = 0; /* the paint covers the whole client area */
    meterClass.lpszMenuName = 0;
    meterClass.lpszClassName = METER_CLASS_NAME;
    RegisterClassA(&meterClass);
}

HFONT MeterFont(HDC dc, HFONT previous, BOOL select)
{
    if (select) {
        LOGFONTA description;
        HDC display = CreateDCA("DISPLAY", 0, 0, 0);
        int pixelsPerInch = 0;
        HFONT font;

        if (display) {
            pixelsPerInch = GetDeviceCaps(display, LOGPIXELSY);
            DeleteDC(display);
        }
        FillBytes(&description, 0, sizeof description);
        /* A negative height asks for the character height, not the cell's. */
        description.lfHeight = (pixelsPerInch * -METER_FONT_POINTS) / POINTS_PER_INCH;
        /* The character set of the system's code page: the text is an ANSI
         * string, and the font mapper reads it through the code page of the
         * set asked for, so a fixed set garbles names on other systems. */
        description.lfCharSet = DEFAULT_CHARSET;
        CopyText(description.lfFaceName, METER_FACE_NAME, LF_FACESIZE);
        font = CreateFontIndirectA(&description);
        if (!font)
            return 0;
        return (HFONT)SelectObject(dc, font);
    }
    if (previous) {
        HGDIOBJ ours = SelectObject(dc, previous);
        if (ours)
            DeleteObject(ours);
    }
    return 0;
}

/*
 * The product comes first, in unsigned 32-bit arithmetic: the position is
 * at most 65535 and the width is held to the same bound, so it cannot wrap.
 * A position past the range gives a filled width past the client area,
 * which the clipping of the paint cuts back.
 */
LONG MeterFilledWidth(LONG width, WORD position, WORD range)
{
    DWORD w;

    if (range == 0)
        return 0;
    if (width <= 0)
        return 0;
    w = width > 0xFFFF ? 0xFFFFu : (DWORD)width;
    return (LONG)(w * position / range);
}

LONG MeterTextTop(LONG height, LONG textHeight)
{
    LONG d = height - textHeight;
    /* A quarter, rounded down also for negative values (-3 gives -1). */
    return d >= 0 ? d / 4 : -((-d + 3) / 4);
}

/* The two halves use the same pair of system colours, swapped: the filled
 * part highlight text on highlight, the rest the other way round.  We set
 * both colours outright rather than read them back from the device
 * context, so each half's colours do not depend on what was set before. */
static void SetMeterColours(HDC dc, BOOL filledPart)
{
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    COLORREF highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);

    SetBkColor(dc, filledPart ? highlight : highlightText);
    SetTextColor(dc, filledPart ? highlightText : highlight);
}

static void PaintMeter(HWND meter)
{
    char text[METER_TEXT_SIZE];
    WORD range = (WORD)SendMessageA(meter, MM_GETRANGE, 0, 0);
    WORD position = (WORD)SendMessageA(meter, MM_GETPOS, 0, 0);
    PAINTSTRUCT paint;
    HDC dc;
    HFONT previous;
    RECT client;
    RECT part;
    SIZE letter;
    LONG filled, x, y = 0;
    UINT length;

    if (range == 0) {
        range = 1;
        position = 0;
    }
    text[0] = 0;
    FormatUnzipping(text);
    text[METER_TEXT_SIZE - 1] = 0;
    length = (UINT)TextLength(text);

    dc = BeginPaint(meter, &paint);
    previous = MeterFont(dc, 0, TRUE);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    SetMeterColours(dc, TRUE);

    client.left = client.top = client.right = client.bottom = 0;
    GetClientRect(meter, &client);
    filled = MeterFilledWidth(client.right, position, range);
    x = client.right / 2;

    /* Both halves draw the whole text at the same place, each clipped to its
     * own rectangle, so the colour changes exactly at the edge of the bar,
     * even inside a character. */
    if (GetTextExtentPoint32A(dc, "X", 1, &letter)) {
        y = MeterTextTop(client.bottom, letter.cy);
        part.left = 0;
        part.top = 0;
        part.right = filled;
        part.bottom = client.bottom;
        ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &part, text, length, 0);
    }

    /* The rest; when the bar runs past the client area the rest is empty. */
    part.left = filled < client.right ? filled : client.right;
    part.top = 0;
    part.right = client.right;
    part.bottom = client.bottom;
    SetMeterColours(dc, FALSE);
    ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &part, text, length, 0);

    MeterFont(dc, previous, FALSE);
    EndPaint(meter, &paint);
}

static void SetMeterWord(HWND meter, int index, WPARAM value)
{
    SetWindowWord(meter, index, (WORD)value);
    InvalidateRect(meter, 0, FALSE);
    UpdateWindow(meter);
}

LRESULT CALLBACK MeterWindowProc(HWND meter, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        SendMessageA(meter, MM_SETRANGE, METER_INITIAL_RANGE, 0);
        SendMessageA(meter, MM_SETPOS, METER_INITIAL_POS, 0);
        return 0;
    case WM_PAINT:
        PaintMeter(meter);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case MM_SETRANGE:
        SetMeterWord(meter, METER_RANGE_INDEX, wParam);
        return 0;
    case MM_SETPOS:
        SetMeterWord(meter, METER_POS_INDEX, wParam);
        return 0;
    case MM_GETRANGE:
        return GetWindowWord(meter, METER_RANGE_INDEX);
    case MM_GETPOS:
        return GetWindowWord(meter, METER_POS_INDEX);
    default:
        return DefWindowProcA(meter, msg, wParam, lParam);
    }
}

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

void ShowProgress(void)
{
    if (sfx.meterShown)
        SendDlgItemMessageA(sfx.mainWindow, IDC_METER, MM_SETPOS, (WPARAM)ProgressPercent(), 0);
    InvalidateRect(GetDlgItem(sfx.mainWindow, IDC_METER), 0, FALSE);
    UpdateWindow(sfx.mainWindow);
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
