/*
 * dialog_items.h -- the controls of the program's two dialogs by name: their
 * ids, the styles the templates give them, and the meter's messages.
 *
 * The templates (resources/dialog_tables.inc) and the code share these names
 * and nothing else writes the numbers.  At build time tools/respack refuses a
 * table whose controls and this list disagree (an id listed here without its
 * control, a control whose id is not listed for its dialog, an id twice in a
 * dialog), and the Windows build checks the packed templates against the
 * system's own style values (the end of packed_resources.cpp).
 */
#ifndef UI_DIALOG_ITEMS_H
#define UI_DIALOG_ITEMS_H

#include "platform/platform.h"

/* The system headers use IDC_HELP for a cursor we never load; in this
 * program it is the Help button. */
#ifdef IDC_HELP
#undef IDC_HELP
#endif

/* X(dialog, name, id): every control id of the two dialogs but the standard
 * buttons IDOK and IDCANCEL, which either dialog may hold. */
#define DIALOG_CONTROL_IDS(X)                                                                                          \
    X(MAIN, IDC_INTRO, 101)                                                                                            \
    X(MAIN, IDC_OVERWRITE, 102)                                                                                        \
    X(MAIN, IDC_COMMAND_TEXT, 103)                                                                                     \
    X(MAIN, IDC_HELP, 104)                                                                                             \
    X(MAIN, IDC_FOLDER_LABEL, 105)                                                                                     \
    X(MAIN, IDC_FOLDER, 106)                                                                                           \
    X(MAIN, IDC_STATUS, 109)                                                                                           \
    X(MAIN, IDC_OPEN_AFTER, 111)                                                                                       \
    X(MAIN, IDC_ABOUT, 112)                                                                                            \
    X(MAIN, IDC_RUN_TOOL, 113)                                                                                         \
    X(MAIN, IDC_BROWSE, 115)                                                                                           \
    X(MAIN, IDC_METER, 201)                                                                                            \
    X(PASSWORD, IDC_PASSWORD_TEXT, 401)                                                                                \
    X(PASSWORD, IDC_PASSWORD, 402)

#define DIALOG_CONTROL_ENUMERATOR(dialog, name, id) name = id,
enum DialogControlId { DIALOG_CONTROL_IDS(DIALOG_CONTROL_ENUMERATOR) };
#undef DIALOG_CONTROL_ENUMERATOR

/* The styles of the templates, by kind of control. */
#define STYLE_DIALOG (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK)
/* A fixed label: "&" marks its mnemonic. */
#define STYLE_LABEL (WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT)
/* A text the program writes: an "&" in it is shown as it is. */
#define STYLE_TEXT (WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX)
#define STYLE_CENTRED_TEXT (STYLE_TEXT | SS_CENTER)
#define STYLE_FIELD (WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL)
#define STYLE_PASSWORD_FIELD (STYLE_FIELD | ES_PASSWORD)
#define STYLE_BUTTON (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON)
#define STYLE_DEFAULT_BUTTON (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON)
#define STYLE_CHECK_BOX (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX)
#define STYLE_METER (WS_CHILD | WS_VISIBLE | WS_BORDER)

#define MM_SETRANGE 0x0400
#define MM_GETRANGE 0x0401
#define MM_SETPOS 0x0402
#define MM_GETPOS 0x0403

#endif
