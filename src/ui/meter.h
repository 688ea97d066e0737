/*
 * meter.h -- the Meter window class: a progress bar with "Unzipping %s"
 * centred across it, the part over the filled bar in inverted colours.
 */
#ifndef UI_METER_H
#define UI_METER_H

#include "platform/platform.h"
#include "base/sfx_state.h"
#include "ui/dialog_items.h"

#define METER_CLASS_NAME "Meter"
#define METER_WINDOW_EXTRA 4 /* the range word at 0, the position word at 2 */
#define METER_RANGE_INDEX 0
#define METER_POS_INDEX 2
#define METER_FONT_POINTS 6
/* "Unzipping " and the longest base name of displayPath, with room to spare
 * for a longer wording of the template. */
#define METER_TEXT_SIZE (64 + ENTRY_PATH_SIZE)
#define UNZIPPING_TEXT_SIZE 300 /* "Unzipping " and a name of up to 263 characters */

void RegisterMeterClass(HINSTANCE instance);
LRESULT CALLBACK MeterWindowProc(HWND meter, UINT msg, WPARAM wParam, LPARAM lParam);

/* With select TRUE: makes the meter's font, selects it into dc and returns
 * the font it replaced (0 when the font could not be made).  With select
 * FALSE: selects previous back and deletes the font that comes out. */
HFONT MeterFont(HDC dc, HFONT previous, BOOL select);

/* The width of the filled part: width * position / range, with range 0 read
 * as an empty bar. */
LONG MeterFilledWidth(LONG width, WORD position, WORD range);
/* The text's top: (height - textHeight) / 4, rounded toward minus infinity. */
LONG MeterTextTop(LONG height, LONG textHeight);

/* The run's progress as the meter shows it (ShowProgress and ShowUnzipping
 * of base/progress.h are implemented with these). */
/* bytesDone * 100 / totalSize without overflow; 0 when totalSize is 0. */
WORD ProgressPercent(void);
/* "Unzipping " and the base name of displayPath into buffer
 * (UNZIPPING_TEXT_SIZE bytes). */
void FormatUnzipping(char *buffer);

#endif
