/*
 * host_ui.cpp -- the scripted user: message boxes answered from a queue,
 * fake windows and dialog items with a record of what was done to them,
 * queued input messages, cursors, timers, modal dialogs and the graphics
 * calls (recorded, with fixed answers).
 */
#include "platform/host/host_internal.h"

#include <string.h>

#include "ui/dialog_items.h"

namespace host {

namespace {

// Handles are successive multiples of kValueStep taken from one shared counter, so every window,
// item and dialog gets a value no earlier one had; nothing in this file resets the counter.
HWND NewWindowValue() { return (HWND)(S().nextWindow++ * kValueStep); }

/* The context-code bit of a key message: Alt was down. */
const LPARAM kAltDown = LPARAM(1) << 29;

// True only for a system key-down of F4 with bit 29 set; a plain WM_KEYDOWN of F4, or F4 without
// that bit, does not count.
bool IsAltF4(UINT msg, WPARAM wParam, LPARAM lParam) {
    return msg == WM_SYSKEYDOWN && wParam == VK_F4 && (lParam & kAltDown);
}

/* *called (when given) tells whether the window had a procedure. */
LRESULT CallProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, bool *called);

/* What the system's dialog manager does with a message the dialog procedure
 * left unhandled, as far as closing and the focus go: Alt+F4 and the
 * system menu's Close become WM_CLOSE, and WM_CLOSE posts the Cancel
 * button's click unless that button is disabled. */
void DefaultDialogAction(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Alt+F4 goes back through the dialog's own procedure as SC_CLOSE. If the procedure leaves
    // that unhandled, it comes back here and the next branch turns it into WM_CLOSE, so the
    // procedure sees each step.
    if (IsAltF4(msg, wParam, lParam)) {
        CallProc(dialog, WM_SYSCOMMAND, SC_CLOSE, 0, 0);
    } else if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
        CallProc(dialog, WM_CLOSE, 0, 0, 0);
    } else if (msg == WM_CLOSE) {
        // GetDlgItem makes the item if the dialog has none, so cancel is only null for a null
        // dialog. The click is posted, not sent, so the procedure gets it on a later turn of the
        // modal loop.
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (!cancel || IsEnabled(cancel)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, (LPARAM)cancel);
    } else if (msg == WM_NEXTDLGCTL && lParam) {
        SetFocus((HWND)wParam);
    }
}

// A window procedure takes precedence over a dialog procedure. Only the dialog path falls back to
// DefaultDialogAction, and only when the dialog procedure returns zero.
LRESULT CallProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, bool *called) {
    Window *w = FindWindow(window);
    bool ignored;
    // Pointing called at a local lets the writes below skip null checks.
    if (!called) called = &ignored;
    *called = false;
    // An unknown handle is answered with 0 and *called false, and no window entry is created for
    // it.
    if (!w) return 0;
    if (w->proc) {
        *called = true;
        return w->proc(window, msg, wParam, lParam);
    }
    if (w->dialogProc) {
        *called = true;
        INT_PTR handled = w->dialogProc(window, msg, wParam, lParam);
        // The default action can re-enter CallProc on the same dialog (Alt+F4 to SC_CLOSE to
        // WM_CLOSE), each step giving the procedure another chance to handle the message.
        if (!handled) DefaultDialogAction(window, msg, wParam, lParam);
        return handled;
    }
    return 0;
}

/* What the emulated controls keep from the messages they get. */
LRESULT Remember(Window &w, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The setters store wParam and return 0, and the getters give back the last stored value.
    // Every other message yields 0 and changes nothing.
    switch (msg) {
        case BM_SETCHECK:
            w.check = LRESULT(wParam);
            return 0;
        case BM_GETCHECK:
            return w.check;
        case MM_SETRANGE:
            w.range = LRESULT(wParam);
            return 0;
        case MM_GETRANGE:
            return w.range;
        case MM_SETPOS:
            w.pos = LRESULT(wParam);
            return 0;
        case MM_GETPOS:
            return w.pos;
        default:
            return 0;
    }
}

// The low four bits of the type pick the button set, and icon and default-button flags above them
// are ignored. For example, MB_YESNO | MB_ICONQUESTION gives IDNO.
int DefaultAnswer(UINT type) {
    switch (type & 0xF) {
        case MB_OK:
            return IDOK;
        case MB_OKCANCEL:
            return IDOK;
        case MB_YESNO:
            return IDNO;
        case MB_YESNOCANCEL:
            return IDCANCEL;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        default:
            return IDCANCEL;
    }
}

}  // namespace

// Gives 0 for a handle not in the map; unlike WindowOf it never adds an entry.
Window *FindWindow(HWND w) {
    auto it = S().windows.find((uintptr_t)w);
    return it == S().windows.end() ? 0 : &it->second;
}

// operator[] creates a default Window for an unknown handle, so calls such as SetWindowTextA or
// ShowWindow on a never-made handle start tracking it silently.
Window &WindowOf(HWND w) { return S().windows[(uintptr_t)w]; }

void Record(const char *what, HWND window, int item, UINT message, WPARAM wParam, LPARAM lParam,
            const std::string &text) {
    // Events are appended in call order; Events, EventsNamed and CountEvents read them back.
    S().events.push_back(Event{what, window, item, message, wParam, lParam, text});
}

// MessageBoxA takes queued answers front first, one per box, and only when the box callback
// returned 0.
void QueueAnswer(int answer) { S().answers.push_back(answer); }
void QueueAnswers(const std::vector<int> &answers) {
    for (int a : answers) S().answers.push_back(a);
}
int PendingAnswers() { return int(S().answers.size()); }
void OnMessageBox(std::function<int(const MessageBoxRecord &)> callback) { S().boxCallback = callback; }
void SetDefaultAnswer(int answer) { S().defaultAnswer = answer; }
const std::vector<MessageBoxRecord> &Boxes() { return S().boxes; }
void ClearBoxes() { S().boxes.clear(); }
// Counts the boxes whose answer came from DefaultAnswer because nothing scripted one.
int UnscriptedBoxes() {
    int n = 0;
    for (const MessageBoxRecord &b : S().boxes) n += b.unscripted;
    return n;
}

HWND CreateMainWindow() {
    HWND w = NewWindowValue();
    WindowOf(w).visible = true;
    return w;
}

// A repeat call with the same parent and id returns the same handle, found by a linear scan of all
// windows. With a null parent the scan never matches, so each such call makes a new window.
HWND ItemWindow(HWND parent, int id) {
    for (auto &kv : S().windows)
        if (kv.second.parent == parent && kv.second.id == id && parent) return (HWND)kv.first;
    HWND w = NewWindowValue();
    Window &win = WindowOf(w);
    win.parent = parent;
    win.id = id;
    win.visible = true;
    // Marking it a child makes GetWindowRect treat its rect as relative to its parent.
    win.child = true;
    return w;
}

namespace {

/* Where a window's client area starts on the screen. */
POINT ClientOrigin(HWND window) {
    // Adds the top-left of the window and of each parent up to and including the first non-child
    // window, whose rect counts as a screen position. For example, a child at (10,20) in a dialog
    // at (100,50) gives (110,70); a null or unknown window gives (0,0).
    POINT origin = {0, 0};
    for (Window *w = window ? FindWindow(window) : 0; w; w = w->child && w->parent ? FindWindow(w->parent) : 0) {
        origin.x += w->rect.left;
        origin.y += w->rect.top;
        if (!w->child) break;
    }
    return origin;
}

/* The controls of a standard dialog template, each made at its place. */
void LayOutTemplate(HWND dialog, const void *tmpl) {
    // The template is read byte by byte as little-endian data in the standard, non-extended
    // layout.
    const BYTE *p = (const BYTE *)tmpl;
    auto word = [&p]() {
        // The 16-bit value is built from two bytes, so the host's byte order does not matter.
        WORD w = WORD(p[0] | p[1] << 8);
        p += 2;
        return w;
    };
    /* A text field: 0, 0xFFFF and an ordinal, or a 16-bit string. */
    auto skipText = [&]() {
        WORD first = word();
        if (first == 0xFFFF) {
            word();
            return;
        }
        while (first != 0) first = word();
    };
    // Rounds the offset from the template start up to a multiple of 4, where each item entry
    // begins; for example, offset 38 becomes 40 and 40 stays 40.
    auto align = [&]() { p = (const BYTE *)tmpl + (((p - (const BYTE *)tmpl) + 3) & ~3); };
    DWORD style = DWORD(word()) | DWORD(word()) << 16;
    p += 4; /* extended style */
    WORD count = word();
    p += 8;             /* x, y, cx, cy */
    skipText();         /* menu */
    skipText();         /* class */
    skipText();         /* title */
    // The point size and face name are present only with DS_SETFONT; misjudging this would shift
    // every item that follows.
    if (style & 0x40) { /* DS_SETFONT: point size and face */
        word();
        skipText();
    }
    for (WORD i = 0; i < count; i++) {
        align();
        p += 8; /* style, extended style */
        // Positions and sizes are signed and used as the item's rect directly, with no conversion
        // to pixels.
        short x = short(word()), y = short(word()), cx = short(word()), cy = short(word());
        // The id is read unsigned, so an id stored as 0xFFFF becomes 65535.
        int id = word();
        skipText();  /* class */
        skipText();  /* text */
        p += word(); /* creation data */
        // ItemWindow reuses an existing item with that id, so an item made earlier only gets its
        // rect set here.
        HWND item = ItemWindow(dialog, id);
        WindowOf(item).rect = RECT{x, y, x + cx, y + cy};
    }
}

}  // namespace

// While on, DialogBoxIndirectParamA places each control from the template before WM_INITDIALOG.
void LayOutDialogs(bool on) { S().layOutDialogs = on; }

int ItemId(HWND window) {
    Window *w = FindWindow(window);
    return w ? w->id : 0;
}

void SetWindowProc(HWND window, WNDPROC proc) { WindowOf(window).proc = proc; }
// An unknown handle counts as enabled, while IsVisible and IsDestroyed report false for one.
bool IsEnabled(HWND window) {
    Window *w = FindWindow(window);
    return w ? w->enabled : true;
}
bool IsVisible(HWND window) {
    Window *w = FindWindow(window);
    return w && w->visible;
}
bool IsDestroyed(HWND window) {
    Window *w = FindWindow(window);
    return w && w->destroyed;
}
std::string WindowText(HWND window) {
    Window *w = FindWindow(window);
    return w ? w->text : "";
}
// These readers go through ItemWindow, so asking about an untouched item creates it with default
// values.
std::string ItemText(HWND dialog, int id) { return WindowText(ItemWindow(dialog, id)); }
LRESULT ItemCheck(HWND dialog, int id) { return WindowOf(ItemWindow(dialog, id)).check; }
LRESULT ItemRange(HWND dialog, int id) { return WindowOf(ItemWindow(dialog, id)).range; }
LRESULT ItemPos(HWND dialog, int id) { return WindowOf(ItemWindow(dialog, id)).pos; }

const std::vector<Event> &Events() { return S().events; }
std::vector<Event> EventsNamed(const std::string &what) {
    std::vector<Event> out;
    for (const Event &e : S().events)
        if (e.what == what) out.push_back(e);
    return out;
}
int CountEvents(const std::string &what) { return int(EventsNamed(what).size()); }
void ClearEvents() { S().events.clear(); }

// Messages are appended; PeekMessageA takes the first one that passes its filter, so messages are
// delivered in the order they were posted.
void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m = {};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    S().queue.push_back(m);
}
size_t QueuedMessages() { return S().queue.size(); }

HCURSOR WaitCursorHandle() { return (HCURSOR)kWaitCursor; }
HCURSOR ArrowCursorHandle() { return (HCURSOR)kArrowCursor; }
// Each size gives its own handle, so 16 and 32 can be told apart in the record.
HANDLE IconHandle(int size) { return (HANDLE)(kIconBase + uintptr_t(size)); }
HCURSOR CurrentCursor() { return S().cursor; }

bool TimerActive(HWND window, UINT_PTR id) { return S().timers.count(std::make_pair(window, id)) != 0; }

// The modal loop calls this whenever no message is queued; the callback drives the dialog by
// posting input or calling EndDialog.
void OnDialogIdle(std::function<void(HWND)> callback) { S().dialogIdle = callback; }
HWND LastDialog() { return S().lastDialog; }
const void *LastDialogTemplate() { return S().lastTemplate; }

// The error applies to the next DialogBoxIndirectParamA only, which clears it.
void FailDialog(DWORD error) { S().dialogFailure = error; }

}  // namespace host

using namespace host;

extern "C" {

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    State &s = S();
    MessageBoxRecord box{owner, text ? text : "", caption ? caption : "", type, 0, false};
    Record("MessageBoxA", owner, 0, type, 0, 0, box.text);
    int answer = 0;
    // The callback is asked first, then the queue, then the answer from SetDefaultAnswer, then
    // DefaultAnswer; a 0 at any step passes to the next. For example, with a callback returning 0
    // and a queue holding IDYES, the box answers IDYES and the queue empties.
    if (s.boxCallback) answer = s.boxCallback(box);
    if (!answer && !s.answers.empty()) {
        answer = s.answers.front();
        s.answers.pop_front();
    }
    if (!answer && s.defaultAnswer) answer = s.defaultAnswer;
    if (!answer) {
        answer = DefaultAnswer(type);
        // Only this last fallback marks the box unscripted.
        box.unscripted = true;
    }
    box.answer = answer;
    // The record is stored after the answer is chosen, so Boxes shows what each box answered.
    s.boxes.push_back(box);
    return answer;
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const void *tmpl, HWND owner, DLGPROC proc, LPARAM param) {
    State &s = S();
    if (s.dialogFailure != 0) {
        /* As Windows fails when the dialog or one of its controls cannot
         * be made: no window, no WM_INITDIALOG. */
        s.lastError = s.dialogFailure;
        s.dialogFailure = 0;
        // Recorded with no window, so a failed dialog still shows in Events.
        Record("DialogBoxIndirectParamA", 0, 0, 0, 0, param);
        return -1;
    }
    HWND dialog = NewWindowValue();
    {
        Window &w = WindowOf(dialog);
        w.parent = owner;
        w.dialogProc = proc;
        w.visible = true;
    }
    // These let a test reach the running dialog, for example from the idle callback.
    s.lastDialog = dialog;
    s.lastTemplate = tmpl;
    if (s.layOutDialogs && tmpl) LayOutTemplate(dialog, tmpl);
    Record("DialogBoxIndirectParamA", dialog, 0, 0, 0, param);
    // WM_INITDIALOG goes straight to proc, not through CallProc, so no default action follows it.
    if (proc) proc(dialog, WM_INITDIALOG, 0, param);
    while (!WindowOf(dialog).dialogEnded) {
        MSG m;
        // The null window filter takes any queued message, including messages for other windows,
        // and dispatches it inside the modal loop.
        if (!PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
            if (s.dialogIdle) s.dialogIdle(dialog);
            if (WindowOf(dialog).dialogEnded) break;
            // With nothing queued and the dialog not ended, nothing could move it on, so it ends
            // with -1 and a DialogStuck event instead of looping.
            if (s.queue.empty()) {
                Record("DialogStuck", dialog);
                WindowOf(dialog).dialogEnded = true;
                WindowOf(dialog).dialogResult = -1;
                break;
            }
            // The idle callback queued input, so the loop goes round to dispatch it.
            continue;
        }
        DispatchMessageA(&m);
    }
    // The dialog stays in the window map, marked destroyed and hidden, so its items can still be
    // inspected.
    Window &w = WindowOf(dialog);
    w.destroyed = true;
    w.visible = false;
    return w.dialogResult;
}

// Only marks the dialog. The modal loop sees the mark after the current dispatch returns, and any
// messages still queued stay queued.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    Window &w = WindowOf(dialog);
    w.dialogEnded = true;
    w.dialogResult = result;
    Record("EndDialog", dialog, 0, 0, WPARAM(result));
    return TRUE;
}

// Never returns 0 for a non-null dialog, because a missing item is created.
HWND GetDlgItem(HWND dialog, int id) { return dialog ? ItemWindow(dialog, id) : 0; }

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND item = ItemWindow(dialog, id);
    WindowOf(item).text = text ? text : "";
    Record("SetDlgItemTextA", dialog, id, 0, 0, 0, text ? text : "");
    return TRUE;
}

// Copies at most size-1 bytes and always terminates; for example, text "Hello" with size 4 gives
// "Hel" and returns 3.
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const std::string &t = WindowOf(ItemWindow(dialog, id)).text;
    size_t n = t.size() < size_t(size - 1) ? t.size() : size_t(size - 1);
    memcpy(buffer, t.data(), n);
    buffer[n] = 0;
    return UINT(n);
}

/* A sent message: the window's procedure answers where it has one; the
 * control keeps what it keeps from the message either way. */
static LRESULT Deliver(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Remember runs even when a procedure answered, so the stored check, range and position follow
    // every sent message.
    bool called;
    LRESULT r = CallProc(window, msg, wParam, lParam, &called);
    LRESULT kept = Remember(WindowOf(window), msg, wParam, lParam);
    return called ? r : kept;
}

LRESULT SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Recorded before delivery, so events raised by the handler follow this one.
    Record("SendMessageA", window, ItemId(window), msg, wParam, lParam);
    return Deliver(window, msg, wParam, lParam);
}

// The record names the dialog and the id rather than the item handle.
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND item = ItemWindow(dialog, id);
    Record("SendDlgItemMessageA", dialog, id, msg, wParam, lParam);
    return Deliver(item, msg, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    Record("PostMessageA", window, ItemId(window), msg, wParam, lParam);
    PostInput(window, msg, wParam, lParam);
    return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    WindowOf(window).text = text ? text : "";
    Record("SetWindowTextA", window, ItemId(window), 0, 0, 0, text ? text : "");
    return TRUE;
}

// Any command but SW_HIDE makes the window visible; the previous visibility is returned.
BOOL ShowWindow(HWND window, int show) {
    Window &w = WindowOf(window);
    BOOL was = w.visible;
    w.visible = show != SW_HIDE;
    Record("ShowWindow", window, w.id, 0, WPARAM(show));
    return was;
}

// Returns nonzero when the window was disabled before the call.
BOOL EnableWindow(HWND window, BOOL enable) {
    Window &w = WindowOf(window);
    BOOL wasDisabled = !w.enabled;
    w.enabled = enable != 0;
    /* A window that is disabled loses the keyboard focus, and then no
     * window has it. */
    if (!enable && S().focus == window) S().focus = 0;
    Record("EnableWindow", window, w.id, 0, WPARAM(enable));
    return wasDisabled;
}

// Only this window is marked; its items keep their state.
BOOL DestroyWindow(HWND window) {
    Window &w = WindowOf(window);
    w.destroyed = true;
    w.visible = false;
    Record("DestroyWindow", window, w.id);
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase) {
    Record("InvalidateRect", window, ItemId(window), 0, WPARAM(erase));
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    Record("UpdateWindow", window, ItemId(window));
    return TRUE;
}

HWND GetParent(HWND window) {
    Window *w = FindWindow(window);
    return w ? w->parent : 0;
}

// Adding the parent's client origin turns a child's relative rect into screen coordinates; for
// example, an item at (10,20,60,40) in a dialog at (100,50) gives (110,70,160,90).
BOOL GetWindowRect(HWND window, LPRECT rect) {
    Window &w = WindowOf(window);
    *rect = w.rect;
    if (w.child) {
        POINT origin = ClientOrigin(w.parent);
        rect->left += origin.x;
        rect->right += origin.x;
        rect->top += origin.y;
        rect->bottom += origin.y;
    }
    return TRUE;
}

// For example, from an item with origin (110,70) to its dialog at (100,50), dx is 10 and dy is 20,
// each point moves by (10,20), and the result is 0x0014000A, with dy in the high word.
int MapWindowPoints(HWND from, HWND to, POINT *points, UINT count) {
    POINT a = ClientOrigin(from), b = ClientOrigin(to);
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; i++) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return int(LOWORD(dx) | (DWORD(LOWORD(dy)) << 16));
}

// The size of the stored rect with origin (0,0); nothing is taken off for borders or a caption.
BOOL GetClientRect(HWND window, LPRECT rect) {
    RECT r = WindowOf(window).rect;
    rect->left = rect->top = 0;
    rect->right = r.right - r.left;
    rect->bottom = r.bottom - r.top;
    return TRUE;
}

// Among the flags, only SWP_NOSIZE affects the rect, by keeping the current width and height; the
// flags are recorded as the message.
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) {
    Window &w = WindowOf(window);
    LONG width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    if (!(flags & SWP_NOSIZE)) {
        width = cx;
        height = cy;
    }
    w.rect.left = x;
    w.rect.top = y;
    w.rect.right = x + width;
    w.rect.bottom = y + height;
    Record("SetWindowPos", window, w.id, flags, WPARAM(x), LPARAM(y));
    return TRUE;
}

// A fixed 1024x768 screen and 32- and 16-pixel icons; any other metric is 0.
int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return 1024;
        case SM_CYSCREEN:
            return 768;
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}

HWND SetActiveWindow(HWND window) {
    Record("SetActiveWindow", window);
    return 0;
}

BOOL SetForegroundWindow(HWND window) {
    Record("SetForegroundWindow", window);
    return TRUE;
}

HWND GetLastActivePopup(HWND window) { return window; }

HWND GetFocus(void) { return S().focus; }

// Only the stored focus and a record change; no focus messages are sent.
HWND SetFocus(HWND window) {
    HWND old = S().focus;
    S().focus = window;
    Record("SetFocus", window, ItemId(window));
    return old;
}

// Returns the id, or 1 for id 0. Nothing here posts WM_TIMER, so a test posts one to make a timer
// tick.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC proc) {
    S().timers.insert(std::make_pair(window, id));
    Record("SetTimer", window, 0, ms, id);
    return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    bool had = S().timers.erase(std::make_pair(window, id)) != 0;
    Record("KillTimer", window, 0, 0, id);
    return had;
}

// Takes the first message whose window is the filter window or a direct child of it, and whose
// number lies in [first, last] unless both are 0. For example, filtering on dialog D skips a
// message for the main window but takes one for D's item.
BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
    State &s = S();
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (window && it->hwnd != window && GetParent(it->hwnd) != window) continue;
        if ((first || last) && (it->message < first || it->message > last)) continue;
        *msg = *it;
        // Without PM_REMOVE the message stays queued and is returned again next time.
        if (remove & PM_REMOVE) s.queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

// No WM_CHAR or other message is produced from key messages.
BOOL TranslateMessage(const MSG *msg) { return FALSE; }

LRESULT DispatchMessageA(const MSG *msg) {
    Record("DispatchMessageA", msg->hwnd, ItemId(msg->hwnd), msg->message, msg->wParam, msg->lParam);
    bool called;
    LRESULT r = CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, &called);
    if (!called) {
        /* A control without a procedure of its own: its dialog gets command
         * and timer messages, as the system's dialog manager would pass on,
         * and Alt+F4 goes to the top-level window as the system's Close. */
        HWND parent = GetParent(msg->hwnd);
        Window *p = FindWindow(parent);
        // The dialog procedure gets these with the dialog's own handle, and no default action
        // follows a zero result.
        if (p && p->dialogProc && (msg->message == WM_COMMAND || msg->message == WM_TIMER))
            r = p->dialogProc(parent, msg->message, msg->wParam, msg->lParam);
        else if (p && IsAltF4(msg->message, msg->wParam, msg->lParam))
            SendMessageA(parent, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    return r;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // The name pointer itself is compared, so any name other than these two gives kOtherCursor.
    if (name == IDC_WAIT) return WaitCursorHandle();
    if (name == IDC_ARROW) return ArrowCursorHandle();
    return (HCURSOR)kOtherCursor;
}

/* The program's own icon: a handle per size asked for, recorded with the
 * resource number as the message and the size as wParam and lParam. */
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    // The handle depends on cx alone; cy is only recorded.
    Record("LoadImageA", 0, int(type), UINT((uintptr_t)name), WPARAM(cx), LPARAM(cy));
    return IconHandle(cx);
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = S().cursor;
    S().cursor = cursor;
    Record("SetCursor", 0, 0, 0, (WPARAM)cursor);
    return old;
}

WORD RegisterClassA(const WNDCLASSA *cls) {
    Record("RegisterClassA", 0, 0, 0, 0, 0, cls && cls->lpszClassName ? cls->lpszClassName : "");
    return kClassAtom;
}

LRESULT DefWindowProcA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) { return 0; }

// An index never set reads 0, and the first SetWindowWord on an index returns 0.
WORD GetWindowWord(HWND window, int index) {
    Window &w = WindowOf(window);
    auto it = w.words.find(index);
    return it == w.words.end() ? 0 : it->second;
}

WORD SetWindowWord(HWND window, int index, WORD value) {
    Window &w = WindowOf(window);
    WORD old = w.words[index];
    w.words[index] = value;
    return old;
}

/* ---- graphics: fixed answers, a record of what was drawn ---------------- */

HFONT CreateFontIndirectA(const LOGFONTA *font) {
    // The face name is bounded by LF_FACESIZE, so a name without a terminator is not read past its
    // array.
    Record("CreateFontIndirectA", 0, 0, 0, WPARAM(font ? font->lfCharSet : 0), font ? font->lfHeight : 0,
           font ? std::string(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE)) : "");
    // Fonts and DCs share a counter of their own, separate from window handles.
    return (HFONT)(S().nextGdi++ * kValueStep);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
    Record("SelectObject", 0, 0, 0, (WPARAM)obj);
    // Always reports the same previous object, so restoring with it only records another
    // selection.
    return (HGDIOBJ)kPreviousObject;
}

BOOL DeleteObject(HGDIOBJ obj) {
    Record("DeleteObject", 0, 0, 0, (WPARAM)obj);
    // Succeeds for any non-null handle.
    return obj != 0;
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void *mode) {
    Record("CreateDCA", 0, 0, 0, 0, 0, driver ? driver : "");
    return (HDC)(S().nextGdi++ * kValueStep);
}

BOOL DeleteDC(HDC dc) {
    Record("DeleteDC", 0);
    return dc != 0;
}

// Only LOGPIXELSY has a value, 96; every other capability is 0.
int GetDeviceCaps(HDC dc, int index) { return index == LOGPIXELSY ? 96 : 0; }

HDC BeginPaint(HWND window, PAINTSTRUCT *paint) {
    // The paint structure is zeroed, then given the fixed DC and the whole client rect as the area
    // to paint.
    memset(paint, 0, sizeof *paint);
    paint->hdc = (HDC)kPaintDc;
    GetClientRect(window, &paint->rcPaint);
    Record("BeginPaint", window, ItemId(window));
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT *paint) {
    Record("EndPaint", window, ItemId(window));
    return TRUE;
}

// COLOR_HIGHLIGHT differs from every other index, all of which give white, so selected drawing can
// be told apart in the record.
COLORREF GetSysColor(int index) { return index == COLOR_HIGHLIGHT ? 0x800000u : 0xFFFFFFu; }

COLORREF SetTextColor(HDC dc, COLORREF color) {
    Record("SetTextColor", 0, 0, 0, color);
    return 0;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    Record("SetBkColor", 0, 0, 0, color);
    return 0xFFFFFFu;
}

UINT SetTextAlign(HDC dc, UINT align) {
    Record("SetTextAlign", 0, 0, 0, align);
    return 0;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size) {
    size->cx = 6 * length;
    size->cy = 13;
    return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text, UINT length, const INT *dx) {
    // Exactly length bytes are recorded, so text is not cut at a terminator; the options are
    // recorded as the message and the position as wParam and lParam.
    Record("ExtTextOutA", 0, 0, options, WPARAM(x), LPARAM(y), text ? std::string(text, length) : "");
    return TRUE;
}

}  // extern "C"
