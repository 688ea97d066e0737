/*
 * main_dialog.h -- the MainDialog: folder, overwrite option, Unzip, Help,
 * About, Run, Browse, Close, the status line and the meter.
 */
#ifndef UI_MAIN_DIALOG_H
#define UI_MAIN_DIALOG_H

#include "platform/platform.h"
#include "ui/dialog_items.h"

/* The control ids (IDC_...) are in ui/dialog_items.h. */

#define METER_TIMER_ID 69
#define METER_TIMER_MS 500
#define METER_AT_ONCE_OFFSET 0x80000u /* end records this far in show the meter at once */
#define INTRO_NAME_LIMIT 24

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

#endif
