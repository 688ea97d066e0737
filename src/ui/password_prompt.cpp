/*
 * password_prompt.cpp -- the PasswordDialog.  Its template is a packed block
 * of its own, unpacked for each prompt and freed again.
 *
 * The password is a secret: every copy we make of it (the read buffer, the
 * old block when it is replaced) is wiped before its memory is let go, and
 * it is never shown or written anywhere.
 */
#include "ui/password_prompt.h"

#include "inflate/inflate.h"
#include "resources/resource_store.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/sfx_state.h"

static const char noMemoryText[] = "no memory for resources";

void CentreDialog(HWND dialog)
{
    RECT frame;

    frame.left = frame.top = frame.right = frame.bottom = 0;
    GetWindowRect(dialog, &frame);
    SetWindowPos(dialog, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) + frame.left - frame.right) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) + frame.top - frame.bottom) / 2, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void ForgetPassword(void)
{
    HGLOBAL block;

    if (!sfx.password)
        return;
    WipeBytes(sfx.password, TextLength(sfx.password));
    block = GlobalHandle(sfx.password);
    GlobalUnlock(block);
    GlobalFree(block);
    sfx.password = 0;
}

BOOL StorePassword(const char *text, size_t length)
{
    HGLOBAL block;

    ForgetPassword();
    block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length + 1);
    if (!block)
        return FALSE;
    sfx.password = (char *)GlobalLock(block);
    if (!sfx.password) {
        GlobalFree(block);
        return FALSE;
    }
    CopyBytes(sfx.password, text, length); /* the zeroed block ends it */
    return TRUE;
}

/*
 * Unpacks the template into buffer.  The unpacking may raise (the decoder's
 * tables cannot be had, a damaged block): the prompt runs inside the main
 * dialog's command handler, under the dialog manager's own frames, so the
 * raise is caught here, in a frame that is live, after its box has been
 * shown.  FALSE then; the recovery point is given back either way.
 */
static BOOL UnpackTemplate(BYTE *buffer)
{
    RecoveryContext outer;

    KeepRecoveryPoint(outer);
    if (ArmRecoveryPoint() != 0) {
        ReleaseInflateTables();
        RestoreRecoveryPoint(outer);
        return FALSE;
    }
    UnpackBlock(packedBlock2, packedBlock2Size, buffer, PASSWORD_TEMPLATE_BUFFER_SIZE);
    RestoreRecoveryPoint(outer);
    return TRUE;
}

/*
 * A missing template buffer is told in a box and ends the main dialog, which
 * ends the program in order; a template that cannot be unpacked counts as a
 * cancelled prompt (its box has been shown).
 */
BOOL PasswordPrompt(HWND owner)
{
    BYTE *buffer;
    HGLOBAL block;
    INT_PTR result = 0;

    if (!sfx.encrypted)
        return TRUE;

    buffer = (BYTE *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, PASSWORD_TEMPLATE_BUFFER_SIZE);
    if (!buffer) {
        MessageBoxA(sfx.mainWindow, noMemoryText, SFX_CAPTION, MB_ICONERROR);
        if (owner)
            EndDialog(owner, 1);
        return FALSE;
    }
    if (!UnpackTemplate(buffer)) {
        LocalFree(buffer);
        return FALSE;
    }

    block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, PASSWORD_TEMPLATE_BUFFER_SIZE);
    if (block) {
        void *dialogTemplate = GlobalLock(block);
        if (dialogTemplate) {
            CopyBytes(dialogTemplate, buffer, PASSWORD_TEMPLATE_BUFFER_SIZE);
            result =
                DialogBoxIndirectParamA(sfx.instance, (LPCDLGTEMPLATEA)dialogTemplate, owner, PasswordDialogProc, 0);
            GlobalUnlock(block);
        }
        GlobalFree(block);
    }
    LocalFree(buffer);

    /* The dialog ends with 1 (OK) or 0 (Cancel); -1, a dialog that could not
     * be made, counts as cancelled, not as a password given. */
    return result == 1;
}

static void AcceptPassword(HWND dialog)
{
    char text[PASSWORD_READ_SIZE];
    UINT length;

    text[0] = 0;
    length = GetDlgItemTextA(dialog, IDC_PASSWORD, text, PASSWORD_READ_SIZE);
    if (length >= PASSWORD_READ_SIZE)
        length = PASSWORD_READ_SIZE - 1;
    text[length] = 0;
    if (length == 0)
        return; /* an empty field keeps the dialog open */
    if (StorePassword(text, length)) {
        /* The edit's own copy goes before the dialog does. */
        SetDlgItemTextA(dialog, IDC_PASSWORD, "");
        EndDialog(dialog, 1);
    }
    WipeBytes(text, sizeof text);
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SETFONT:
        /* Only the edit takes the CJK font; the prompt and the buttons keep
         * the template's font. */
        if (sfx.useCjkFont && sfx.cjkFont) {
            HWND edit = GetDlgItem(dialog, IDC_PASSWORD);
            if (edit)
                SendMessageA(edit, WM_SETFONT, (WPARAM)sfx.cjkFont, TRUE);
        }
        return FALSE;
    case WM_INITDIALOG:
        if (sfx.useCjkFont && sfx.cjkFont)
            SendMessageA(dialog, WM_SETFONT, (WPARAM)sfx.cjkFont, TRUE);
        CentreDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        if (wParam == IDOK) {
            AcceptPassword(dialog);
        } else if (wParam == IDCANCEL) {
            SetDlgItemTextA(dialog, IDC_PASSWORD, "");
            EndDialog(dialog, 0);
        }
        return FALSE;
    default:
        return FALSE;
    }
}
