/*
 * password_prompt.h -- the PasswordDialog: asks for the password of an
 * encrypted archive before a run and keeps it in `password`.
 */
#ifndef UI_PASSWORD_PROMPT_H
#define UI_PASSWORD_PROMPT_H

#include "platform/platform.h"
#include "ui/dialog_items.h" /* IDC_PASSWORD_TEXT, IDC_PASSWORD */

/* The edit is read with this limit: at most 254 characters are kept. */
#define PASSWORD_READ_SIZE 255

/* TRUE when the run may go on; FALSE when the user cancelled (or the
 * prompt could not be shown). */
BOOL PasswordPrompt(HWND owner);
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
/* Replaces `password` by a new locked block holding text (length bytes and a
 * terminator); the old block is wiped before it is freed.  FALSE, with
 * `password` null, when no block could be had. */
BOOL StorePassword(const char *text, size_t length);
/* Wipes and frees `password`, if any. */
void ForgetPassword(void);
/* Centres a dialog on the screen (both dialogs do). */
void CentreDialog(HWND dialog);

#endif
