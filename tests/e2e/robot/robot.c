/* The end-to-end robot: drives a Windows program's dialogs from the outside.
 *
 * robot.exe COMMAND [ARGS...] [COMMAND [ARGS...]] ...
 *
 * Commands run in order on one "current window" (and one started process):
 *   run CMDLINE            start a program with exactly this command line
 *                          (CreateProcess, so the tail is not re-quoted)
 *   cd DIR                 the folder the next "run" starts in
 *   env NAME VALUE         set a variable for the next "run" (Wine sets TMP
 *                          and TEMP from its registry, so the caller's own
 *                          environment cannot choose them); VALUE "-" removes it
 *   wait CAPTION MS        wait for a visible top-level window with exactly
 *                          this caption that belongs to the started process
 *                          (any process when none was started); it becomes
 *                          the current window
 *   waitctl CAPTION ID MS  the same, and the window must have a control ID
 *                          (tells the main dialog from a box of the same
 *                          caption)
 *   dump                   print the caption and every control of the current
 *                          window: id, class, visible, enabled, check, text
 *   text ID                print the text of one control
 *   settext ID TEXT        WM_SETTEXT on a control
 *   click ID               press a button (as a click does: WM_COMMAND
 *                          BN_CLICKED posted to its window, so a modal loop
 *                          that the press starts cannot block the robot)
 *   clicktext TEXT         press the button whose caption is TEXT ("&Yes")
 *   close                  ask the current window to close: WM_CLOSE posted
 *                          to it, as the close box, the taskbar or another
 *                          program does
 *   setcheck ID 0|1        BM_SETCHECK
 *   waittext ID TEXT MS    wait until a control's text equals TEXT
 *   gone MS                wait until the current window no longer exists
 *   exit MS                wait until the started process has ended; prints
 *                          "EXIT code"
 *   follow ID MS           the same, and meanwhile record how it goes: each
 *                          visible top-level window of the process when it
 *                          first shows ("SEEN caption"), the text of control
 *                          ID in them whenever it changes ("STATUS text");
 *                          a message box ends the wait at once ("BOX text",
 *                          then a failure), since nobody is there to answer
 *   quiet CAPTION MS       fail if a window with CAPTION appears within MS
 *   sleep MS
 *   pause FILE MS          print "PAUSE FILE" and wait until FILE exists (the
 *                          caller takes a screenshot meanwhile, then makes it)
 *   kill                   end the started process
 *   waitvis ID 0|1 MS      wait until a control of the current window is
 *                          hidden (0) or visible (1)
 *   move X Y               move the current window to this screen position
 *                          (keeps a box from hiding the dialog in a picture)
 *   treepick A|B|C MS      in the current window's tree view take the top
 *                          item at position A (from 0), expand it, take its
 *                          child at position B, and so on; select the last
 *                          one as a click would (the owner is told)
 *   rect ID                print a control's place on the screen: "RECT id
 *                          left top right bottom" (its client area, where a
 *                          control draws)
 *   ink FACE POINTS CHARSET TEXT
 *                          draw TEXT in the font FACE of POINTS points at
 *                          the display's resolution in character set
 *                          CHARSET (what a program asking for that font
 *                          draws) and print its size as GetTextExtentPoint32A
 *                          gives it and, for each column of it, how many
 *                          pixels the text inks: "INK cx cy n0 n1 ..."
 *   icon                   print whether the current window has a big and a
 *                          small icon (WM_GETICON): "ICON big set small set",
 *                          "none" for one it lacks; where this process can
 *                          read the icon, "set WxH RRGGBB" with its size and
 *                          the colour at its centre when drawn on white
 *
 * Output lines on stdout; exit code 0 when every command succeeded, 2 on a
 * timeout or a missing control, 3 on a usage error.  The started process is
 * ended when the robot fails, so no program is left behind. */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HWND current;
static PROCESS_INFORMATION child;
static int haveChild;
static char startDir[MAX_PATH];

struct FindArgs {
    const char *caption;
    int controlId;
    HWND found;
};

static BOOL CALLBACK FindTop(HWND w, LPARAM lp) {
    struct FindArgs *a = (struct FindArgs *)lp;
    char text[512];
    DWORD pid = 0;
    if (!IsWindowVisible(w)) return TRUE;
    GetWindowThreadProcessId(w, &pid);
    if (haveChild && pid != child.dwProcessId) return TRUE;
    text[0] = 0;
    GetWindowTextA(w, text, sizeof text);
    if (strcmp(text, a->caption) != 0) return TRUE;
    if (a->controlId >= 0 && !GetDlgItem(w, a->controlId)) return TRUE;
    a->found = w;
    return FALSE;
}

static HWND FindCaption(const char *caption, int controlId) {
    struct FindArgs a;
    a.caption = caption;
    a.controlId = controlId;
    a.found = NULL;
    EnumWindows(FindTop, (LPARAM)&a);
    return a.found;
}

static HWND WaitCaption(const char *caption, int controlId, DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND w = FindCaption(caption, controlId);
        if (w) return w;
        if (GetTickCount() - start >= ms) return NULL;
        Sleep(100);
    }
}

/* Prints text on one line, with line breaks and control bytes escaped. */
static void PrintEscaped(const char *s) {
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c == '\n')
            fputs("\\n", stdout);
        else if (c == '\r')
            fputs("\\r", stdout);
        else if (c == '\\')
            fputs("\\\\", stdout);
        else if (c < 0x20)
            printf("\\x%02x", c);
        else
            putchar(c);
    }
}

/* The text of a window of another process.  GetWindowText only sees the
 * caption kept by the system, not an edit control's contents, so ask the
 * control itself.  A program that has just started may not answer for a
 * while (under emulation on a busy machine, longer than 5 seconds): it is
 * asked again, within a bound, before the system's caption is taken. */
static void ReadText(HWND w, char *text, int size) {
    DWORD_PTR got = 0;
    DWORD start = GetTickCount();
    text[0] = 0;
    while (!SendMessageTimeoutA(w, WM_GETTEXT, (WPARAM)size, (LPARAM)text, SMTO_NORMAL, 5000, &got)) {
        if (!IsWindow(w) || GetTickCount() - start >= 30000) {
            GetWindowTextA(w, text, size);
            break;
        }
        Sleep(200);
    }
    text[size - 1] = 0;
}

static BOOL CALLBACK DumpChild(HWND w, LPARAM lp) {
    char cls[64], text[1024];
    LONG style;
    (void)lp;
    if (GetParent(w) != current) return TRUE;
    cls[0] = text[0] = 0;
    GetClassNameA(w, cls, sizeof cls);
    ReadText(w, text, sizeof text);
    style = GetWindowLongA(w, GWL_STYLE);
    printf("CTRL id=%d class=%s visible=%d enabled=%d", GetDlgCtrlID(w), cls, IsWindowVisible(w) ? 1 : 0,
           IsWindowEnabled(w) ? 1 : 0);
    if (_stricmp(cls, "Button") == 0) {
        int kind = style & 0x0F;
        if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE)
            printf(" check=%d", (int)SendMessageA(w, BM_GETCHECK, 0, 0));
    }
    fputs(" text=", stdout);
    PrintEscaped(text);
    putchar('\n');
    return TRUE;
}

/* A failure ends the started process; one that had ended already says how
 * ("CHILD EXIT code"), so the report tells a program that never showed its
 * window from one that was too slow. */
static int Fail(const char *what, const char *arg) {
    DWORD code;
    printf("FAIL %s %s\n", what, arg ? arg : "");
    if (haveChild && GetExitCodeProcess(child.hProcess, &code) && code != STILL_ACTIVE)
        printf("CHILD EXIT %lu\n", (unsigned long)code);
    fflush(stdout);
    if (haveChild) {
        TerminateProcess(child.hProcess, 99);
        WaitForSingleObject(child.hProcess, 5000);
    }
    return 2;
}

static int NeedWindow(void) { return current && IsWindow(current); }

struct TextArgs {
    const char *text;
    HWND found;
};

static BOOL CALLBACK FindButtonText(HWND w, LPARAM lp) {
    struct TextArgs *a = (struct TextArgs *)lp;
    char text[256];
    if (GetParent(w) != current) return TRUE;
    ReadText(w, text, sizeof text);
    if (strcmp(text, a->text) == 0) {
        a->found = w;
        return FALSE;
    }
    return TRUE;
}

static void Press(HWND button) {
    PostMessageA(current, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), (LPARAM)button);
}

/* The tree view of the current window, or NULL. */
static BOOL CALLBACK FindTree(HWND w, LPARAM lp) {
    char cls[64];
    cls[0] = 0;
    GetClassNameA(w, cls, sizeof cls);
    if (_stricmp(cls, WC_TREEVIEWA) != 0) return TRUE;
    *(HWND *)lp = w;
    return FALSE;
}

static HWND CurrentTree(void) {
    HWND tree = NULL;
    if (NeedWindow()) EnumChildWindows(current, FindTree, (LPARAM)&tree);
    return tree;
}

static HTREEITEM TreeNext(HWND tree, HTREEITEM item, int how) {
    DWORD_PTR got = 0;
    SendMessageTimeoutA(tree, TVM_GETNEXTITEM, (WPARAM)how, (LPARAM)item, SMTO_ABORTIFHUNG, 5000, &got);
    return (HTREEITEM)got;
}

/* The child of parent (NULL: a top item) at this position, from 0.  The
 * items are found by position: their texts are kept in the other process
 * and Wine's tree view does not hand them across. */
static HTREEITEM TreeChild(HWND tree, HTREEITEM parent, int position) {
    HTREEITEM item = parent ? TreeNext(tree, parent, TVGN_CHILD) : TreeNext(tree, NULL, TVGN_ROOT);
    while (item && position-- > 0) item = TreeNext(tree, item, TVGN_NEXT);
    return item;
}

/* One icon of the current window: its size and the colour at its centre. */
static void PrintIcon(const char *which, HICON icon) {
    ICONINFO info;
    BITMAP bm;
    HDC screen, dc;
    HBITMAP canvas, old;
    RECT r;
    COLORREF c;
    int w, h;

    if (!icon) {
        printf(" %s none", which);
        return;
    }
    printf(" %s set", which);
    if (!GetIconInfo(icon, &info)) return; /* Wine keeps an icon's bits in the process that made it */
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    w = bm.bmWidth;
    h = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
    screen = GetDC(NULL);
    dc = CreateCompatibleDC(screen);
    canvas = CreateCompatibleBitmap(screen, w, h);
    old = (HBITMAP)SelectObject(dc, canvas);
    SetRect(&r, 0, 0, w, h);
    FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
    DrawIconEx(dc, 0, 0, icon, w, h, 0, NULL, DI_NORMAL);
    c = GetPixel(dc, w / 2, h / 2);
    printf(" %dx%d %02X%02X%02X", w, h, GetRValue(c), GetGValue(c), GetBValue(c));
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    ReleaseDC(NULL, screen);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

/* Draws text black on white in a font made as a program would ask for it,
 * and prints its extent and the inked pixels of each column. */
static int PrintInk(const char *face, int points, int charset, const char *text) {
    LOGFONTA lf;
    HDC screen = GetDC(NULL), dc = CreateCompatibleDC(screen);
    HFONT font, oldFont;
    HBITMAP canvas = NULL, oldBitmap = NULL;
    SIZE size;
    RECT r;
    int ok, x, y, length = lstrlenA(text);

    memset(&lf, 0, sizeof lf);
    lf.lfHeight = -(points * GetDeviceCaps(screen, LOGPIXELSY) / 72);
    lf.lfCharSet = (BYTE)charset;
    lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
    font = CreateFontIndirectA(&lf);
    oldFont = (HFONT)SelectObject(dc, font);
    ok = font && GetTextExtentPoint32A(dc, text, length, &size) && size.cx > 0 && size.cy > 0;
    if (ok) {
        canvas = CreateCompatibleBitmap(screen, size.cx, size.cy);
        oldBitmap = (HBITMAP)SelectObject(dc, canvas);
        SetRect(&r, 0, 0, size.cx, size.cy);
        SetBkColor(dc, RGB(255, 255, 255));
        SetTextColor(dc, RGB(0, 0, 0));
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, text, length, NULL);
        printf("INK %ld %ld", size.cx, size.cy);
        for (x = 0; x < size.cx; x++) {
            int n = 0;
            for (y = 0; y < size.cy; y++) n += GetPixel(dc, x, y) != RGB(255, 255, 255);
            printf(" %d", n);
        }
        putchar('\n');
        SelectObject(dc, oldBitmap);
        DeleteObject(canvas);
    }
    SelectObject(dc, oldFont);
    if (font) DeleteObject(font);
    DeleteDC(dc);
    ReleaseDC(NULL, screen);
    return ok;
}

/* What "follow" has seen of the started process so far. */
#define FOLLOW_MAX 16
static HWND followSeen[FOLLOW_MAX];
static char followStatus[FOLLOW_MAX][256];
static int followCount, followStatusId;
static HWND followBox;

static BOOL CALLBACK FollowTop(HWND w, LPARAM lp) {
    char text[512];
    HWND c;
    DWORD pid = 0;
    int k;
    (void)lp;
    if (!IsWindowVisible(w)) return TRUE;
    GetWindowThreadProcessId(w, &pid);
    if (pid != child.dwProcessId) return TRUE;
    for (k = 0; k < followCount && followSeen[k] != w; k++)
        ;
    if (k == followCount) {
        if (k == FOLLOW_MAX) return TRUE;
        followSeen[followCount++] = w;
        followStatus[k][0] = 0;
        text[0] = 0;
        GetWindowTextA(w, text, sizeof text);
        printf("SEEN ");
        PrintEscaped(text);
        putchar('\n');
    }
    if ((c = GetDlgItem(w, 65535)) != NULL) {
        ReadText(c, text, sizeof text);
        printf("BOX ");
        PrintEscaped(text);
        putchar('\n');
        followBox = w;
        return FALSE;
    }
    if ((c = GetDlgItem(w, followStatusId)) != NULL) {
        ReadText(c, text, sizeof followStatus[k]);
        if (strcmp(text, followStatus[k]) != 0) {
            strcpy(followStatus[k], text);
            printf("STATUS ");
            PrintEscaped(text);
            putchar('\n');
        }
    }
    return TRUE;
}

#define NEED(n)                                                \
    do {                                                       \
        if (i + (n) >= argc) {                                 \
            printf("USAGE %s needs %d argument(s)\n", cmd, n); \
            return 3;                                          \
        }                                                      \
    } while (0)

int main(int argc, char **argv) {
    int i;
    setvbuf(stdout, NULL, _IONBF, 0);
    for (i = 1; i < argc; i++) {
        const char *cmd = argv[i];
        if (strcmp(cmd, "run") == 0) {
            STARTUPINFOA si;
            char *line;
            NEED(1);
            line = _strdup(argv[++i]);
            memset(&si, 0, sizeof si);
            si.cb = sizeof si;
            if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, startDir[0] ? startDir : NULL, &si, &child))
                return Fail("run", line);
            haveChild = 1;
            printf("STARTED %lu\n", (unsigned long)child.dwProcessId);
            free(line);
        } else if (strcmp(cmd, "env") == 0) {
            NEED(2);
            SetEnvironmentVariableA(argv[i + 1], strcmp(argv[i + 2], "-") == 0 ? NULL : argv[i + 2]);
            i += 2;
        } else if (strcmp(cmd, "cd") == 0) {
            NEED(1);
            lstrcpynA(startDir, argv[++i], sizeof startDir);
        } else if (strcmp(cmd, "wait") == 0 || strcmp(cmd, "waitctl") == 0) {
            int withId = cmd[4] == 'c';
            const char *caption;
            int id = -1;
            NEED(withId ? 3 : 2);
            caption = argv[++i];
            if (withId) id = atoi(argv[++i]);
            current = WaitCaption(caption, id, (DWORD)atol(argv[++i]));
            if (!current) return Fail("wait", caption);
            printf("WINDOW ");
            PrintEscaped(caption);
            putchar('\n');
        } else if (strcmp(cmd, "quiet") == 0) {
            HWND w;
            NEED(2);
            w = WaitCaption(argv[i + 1], -1, (DWORD)atol(argv[i + 2]));
            if (w) return Fail("quiet", argv[i + 1]);
            i += 2;
            printf("QUIET\n");
        } else if (strcmp(cmd, "dump") == 0) {
            char text[1024];
            if (!NeedWindow()) return Fail("dump", "no window");
            text[0] = 0;
            GetWindowTextA(current, text, sizeof text);
            printf("CAPTION ");
            PrintEscaped(text);
            putchar('\n');
            EnumChildWindows(current, DumpChild, 0);
            printf("END\n");
        } else if (strcmp(cmd, "rect") == 0) {
            HWND c;
            RECT r;
            POINT origin = {0, 0};
            NEED(1);
            c = NeedWindow() ? GetDlgItem(current, atoi(argv[++i])) : NULL;
            if (!c || !GetClientRect(c, &r) || !ClientToScreen(c, &origin)) return Fail("rect", argv[i]);
            printf("RECT %s %ld %ld %ld %ld\n", argv[i], origin.x + r.left, origin.y + r.top, origin.x + r.right,
                   origin.y + r.bottom);
        } else if (strcmp(cmd, "ink") == 0) {
            NEED(4);
            if (!PrintInk(argv[i + 1], atoi(argv[i + 2]), atoi(argv[i + 3]), argv[i + 4]))
                return Fail("ink", argv[i + 1]);
            i += 4;
        } else if (strcmp(cmd, "icon") == 0) {
            if (!NeedWindow()) return Fail("icon", "no window");
            printf("ICON");
            PrintIcon("big", (HICON)SendMessageA(current, WM_GETICON, ICON_BIG, 0));
            PrintIcon("small", (HICON)SendMessageA(current, WM_GETICON, ICON_SMALL, 0));
            putchar('\n');
        } else if (strcmp(cmd, "text") == 0) {
            char text[1024];
            HWND c;
            NEED(1);
            c = NeedWindow() ? GetDlgItem(current, atoi(argv[++i])) : NULL;
            if (!c) return Fail("text", argv[i]);
            ReadText(c, text, sizeof text);
            printf("TEXT %s ", argv[i]);
            PrintEscaped(text);
            putchar('\n');
        } else if (strcmp(cmd, "settext") == 0) {
            HWND c;
            NEED(2);
            c = NeedWindow() ? GetDlgItem(current, atoi(argv[i + 1])) : NULL;
            if (!c) return Fail("settext", argv[i + 1]);
            SendMessageA(c, WM_SETTEXT, 0, (LPARAM)argv[i + 2]);
            i += 2;
        } else if (strcmp(cmd, "click") == 0) {
            HWND c;
            NEED(1);
            c = NeedWindow() ? GetDlgItem(current, atoi(argv[++i])) : NULL;
            if (!c) return Fail("click", argv[i]);
            Press(c);
            printf("CLICKED %s\n", argv[i]);
        } else if (strcmp(cmd, "close") == 0) {
            if (!NeedWindow() || !PostMessageA(current, WM_CLOSE, 0, 0)) return Fail("close", "");
            printf("CLOSED\n");
        } else if (strcmp(cmd, "clicktext") == 0) {
            struct TextArgs a;
            NEED(1);
            a.text = argv[++i];
            a.found = NULL;
            if (NeedWindow()) EnumChildWindows(current, FindButtonText, (LPARAM)&a);
            if (!a.found) return Fail("clicktext", a.text);
            Press(a.found);
            printf("CLICKED %s\n", a.text);
        } else if (strcmp(cmd, "setcheck") == 0) {
            HWND c;
            NEED(2);
            c = NeedWindow() ? GetDlgItem(current, atoi(argv[i + 1])) : NULL;
            if (!c) return Fail("setcheck", argv[i + 1]);
            SendMessageA(c, BM_SETCHECK, (WPARAM)atoi(argv[i + 2]), 0);
            i += 2;
        } else if (strcmp(cmd, "waittext") == 0) {
            DWORD start = GetTickCount(), ms;
            char text[1024];
            HWND c;
            NEED(3);
            c = NeedWindow() ? GetDlgItem(current, atoi(argv[i + 1])) : NULL;
            if (!c) return Fail("waittext", argv[i + 1]);
            ms = (DWORD)atol(argv[i + 3]);
            for (;;) {
                ReadText(c, text, sizeof text);
                if (strcmp(text, argv[i + 2]) == 0) break;
                if (GetTickCount() - start >= ms || !IsWindow(c)) {
                    printf("LAST ");
                    PrintEscaped(text);
                    putchar('\n');
                    return Fail("waittext", argv[i + 2]);
                }
                Sleep(100);
            }
            printf("SAW ");
            PrintEscaped(text);
            putchar('\n');
            i += 3;
        } else if (strcmp(cmd, "gone") == 0) {
            DWORD start = GetTickCount(), ms;
            NEED(1);
            ms = (DWORD)atol(argv[++i]);
            while (current && IsWindow(current)) {
                if (GetTickCount() - start >= ms) return Fail("gone", "");
                Sleep(100);
            }
            printf("GONE\n");
        } else if (strcmp(cmd, "exit") == 0) {
            DWORD code = 0;
            NEED(1);
            if (!haveChild) return Fail("exit", "no process");
            if (WaitForSingleObject(child.hProcess, (DWORD)atol(argv[++i])) != WAIT_OBJECT_0)
                return Fail("exit", "timeout");
            GetExitCodeProcess(child.hProcess, &code);
            printf("EXIT %lu\n", (unsigned long)code);
        } else if (strcmp(cmd, "follow") == 0) {
            DWORD start = GetTickCount(), ms, code = 0;
            NEED(2);
            if (!haveChild) return Fail("follow", "no process");
            followStatusId = atoi(argv[i + 1]);
            ms = (DWORD)atol(argv[i + 2]);
            i += 2;
            followCount = 0;
            followBox = NULL;
            /* Short polls: an unattended run may show its dialog briefly. */
            while (WaitForSingleObject(child.hProcess, 20) != WAIT_OBJECT_0) {
                EnumWindows(FollowTop, 0);
                if (followBox) return Fail("follow", "box");
                if (GetTickCount() - start >= ms) return Fail("follow", "timeout");
            }
            GetExitCodeProcess(child.hProcess, &code);
            printf("EXIT %lu\n", (unsigned long)code);
        } else if (strcmp(cmd, "sleep") == 0) {
            NEED(1);
            Sleep((DWORD)atol(argv[++i]));
        } else if (strcmp(cmd, "pause") == 0) {
            DWORD start = GetTickCount(), ms;
            NEED(2);
            ms = (DWORD)atol(argv[i + 2]);
            printf("PAUSE %s\n", argv[i + 1]);
            while (GetFileAttributesA(argv[i + 1]) == INVALID_FILE_ATTRIBUTES) {
                if (GetTickCount() - start >= ms) return Fail("pause", argv[i + 1]);
                Sleep(100);
            }
            i += 2;
        } else if (strcmp(cmd, "kill") == 0) {
            if (haveChild) {
                TerminateProcess(child.hProcess, 99);
                WaitForSingleObject(child.hProcess, 5000);
            }
        } else if (strcmp(cmd, "waitvis") == 0) {
            DWORD start = GetTickCount(), ms;
            int want;
            HWND c;
            NEED(3);
            c = NeedWindow() ? GetDlgItem(current, atoi(argv[i + 1])) : NULL;
            if (!c) return Fail("waitvis", argv[i + 1]);
            want = atoi(argv[i + 2]) != 0;
            ms = (DWORD)atol(argv[i + 3]);
            while ((IsWindowVisible(c) ? 1 : 0) != want) {
                if (GetTickCount() - start >= ms || !IsWindow(c)) return Fail("waitvis", argv[i + 1]);
                Sleep(20);
            }
            printf("VISIBLE %s %d\n", argv[i + 1], want);
            i += 3;
        } else if (strcmp(cmd, "move") == 0) {
            NEED(2);
            if (!NeedWindow()) return Fail("move", "no window");
            SetWindowPos(current, NULL, atoi(argv[i + 1]), atoi(argv[i + 2]), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            printf("MOVED\n");
            i += 2;
        } else if (strcmp(cmd, "treepick") == 0) {
            HWND tree = CurrentTree();
            HTREEITEM item = NULL;
            char path[1024], *name, *bar;
            DWORD start, ms;
            DWORD_PTR got = 0;
            NEED(2);
            if (!tree) return Fail("treepick", "no tree view");
            lstrcpynA(path, argv[i + 1], sizeof path);
            ms = (DWORD)atol(argv[i + 2]);
            for (name = path; name; name = bar) {
                HTREEITEM found;
                bar = strchr(name, '|');
                if (bar) *bar++ = 0;
                if (item) /* the owner fills children in when an item is first expanded */
                    SendMessageTimeoutA(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)item, SMTO_ABORTIFHUNG, 5000, &got);
                start = GetTickCount();
                while (!(found = TreeChild(tree, item, atoi(name)))) {
                    if (GetTickCount() - start >= ms) return Fail("treepick", name);
                    Sleep(100);
                }
                item = found;
            }
            SendMessageTimeoutA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)item, SMTO_ABORTIFHUNG, 5000, &got);
            printf("PICKED %s\n", argv[i + 1]);
            i += 2;
        } else {
            printf("USAGE unknown command %s\n", cmd);
            return 3;
        }
    }
    return 0;
}
