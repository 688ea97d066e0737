/*
 * main_dialog.h -- the MainDialog: folder, overwrite option, Unzip, Help,
 * About, Run, Browse, Close, the status line and the meter.
 */
#ifndef UI_MAIN_DIALOG_H
#define UI_MAIN_DIALOG_H

#include "platform/platform.h"
#include "ui/dialog_items.h"

#define IDC_INTRO 101
#define IDC_OVERWRITE 102
#define IDC_COMMAND_TEXT 103
/* The system headers use IDC_HELP for a cursor we never load; in this
 * program it is the Help button. */
#ifdef IDC_HELP
#undef IDC_HELP
#endif
#define IDC_HELP 104
#define IDC_FOLDER_LABEL 105
#define IDC_FOLDER 106
#define IDC_OPEN_AFTER 111
#define IDC_ABOUT 112
#define IDC_RUN_TOOL 113
#define IDC_BROWSE 115
/* IDC_STATUS (109) and IDC_METER (201) are in ui/dialog_items.h */

#define METER_TIMER_ID 69
#define METER_TIMER_MS 500
#define METER_AT_ONCE_OFFSET 0x80000u /* end records this far in show the meter at once */
#define INTRO_NAME_LIMIT 24

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

#endif
