/* A small GUI program that proves the end-to-end harness before the real
 * program is there: a window "E2E Test App" with an edit (100), a check box
 * (101), a result line (102), "&Show" (1) and "&Close" (2).  Show puts up a
 * Yes/No box "E2E Box" whose text is the edit's text and writes the answer
 * into the result line.  The edit starts with the whole command line, so the
 * harness can see that a program gets exactly the line it was started with. */
#include <windows.h>
#include <string.h>

#define ID_EDIT 100
#define ID_CHECK 101
#define ID_RESULT 102

static HWND Child(HWND parent, const char *cls, const char *text, DWORD style, int x, int y, int w, int h, int id) {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, (HMENU)(INT_PTR)id,
                           GetModuleHandleA(NULL), NULL);
}

static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wp) == 1) {
                char text[256];
                int answer;
                GetDlgItemTextA(w, ID_EDIT, text, sizeof text);
                answer = MessageBoxA(w, text, "E2E Box", MB_YESNO);
                SetDlgItemTextA(w, ID_RESULT, answer == IDYES ? "yes" : "no");
            } else if (LOWORD(wp) == 2) {
                DestroyWindow(w);
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR tail, int show) {
    (void)tail;
    WNDCLASSA wc;
    HWND w;
    MSG m;
    (void)prev;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = Proc;
    wc.hInstance = inst;
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.lpszClassName = "E2ETestApp";
    RegisterClassA(&wc);
    w = CreateWindowExA(0, "E2ETestApp", "E2E Test App", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100, 100, 320, 160,
                        NULL, NULL, inst, NULL);
    Child(w, "EDIT", GetCommandLineA(), WS_BORDER | ES_AUTOHSCROLL, 10, 10, 200, 22, ID_EDIT);
    Child(w, "BUTTON", "&Tick", BS_AUTOCHECKBOX, 10, 40, 200, 20, ID_CHECK);
    Child(w, "STATIC", "", 0, 10, 70, 200, 20, ID_RESULT);
    Child(w, "BUTTON", "&Show", BS_DEFPUSHBUTTON, 220, 10, 80, 24, 1);
    Child(w, "BUTTON", "&Close", BS_PUSHBUTTON, 220, 40, 80, 24, 2);
    ShowWindow(w, show);
    UpdateWindow(w);
    while (GetMessageA(&m, NULL, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return 5;
}
