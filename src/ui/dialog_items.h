/*
 * dialog_items.h -- the main dialog's controls that a run writes to while it
 * goes on (the status line and the meter), and the meter's messages.
 */
#ifndef UI_DIALOG_ITEMS_H
#define UI_DIALOG_ITEMS_H

#define IDC_STATUS 109
#define IDC_METER 201

#define MM_SETRANGE 0x0400
#define MM_GETRANGE 0x0401
#define MM_SETPOS 0x0402
#define MM_GETPOS 0x0403

#endif
