/*
 * win_api.h -- the Windows names the program uses, declared for the host.
 *
 * Only what the program relies on is here: types with the widths Windows
 * gives them (a LONG and a DWORD are 32 bits also on a 64-bit host),
 * the constants it passes, and the functions the host emulation implements
 * (the .cpp files of platform/host).  Values match the Windows headers.
 */
#ifndef PLATFORM_HOST_WIN_API_H
#define PLATFORM_HOST_WIN_API_H

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define CALLBACK
#define APIENTRY

/* BOOL is a plain int, not a C++ bool: TRUE and FALSE below are 1 and 0, and any other nonzero
   value also counts as true. */
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef int BOOL;
typedef char CHAR;
typedef short SHORT;
/* INT_PTR, LONG_PTR, WPARAM, LPARAM and LRESULT follow intptr_t, so they are pointer-wide on the
   host and a message parameter or result can carry a pointer, as lParam does for
   WM_WINDOWPOSCHANGING. */
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef DWORD *LPDWORD;
typedef LONG *PLONG;
typedef BYTE *LPBYTE;
typedef int HFILE;
/* WCHAR is uint16_t, so a host wide literal L"..." has a different type wherever wchar_t is 32
   bits, and it cannot be passed as an LPCWSTR. */
typedef uint16_t WCHAR; /* UTF-16, as on Windows (never a host wchar_t) */
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;

/* Each handle points to its own incomplete struct, so the compiler rejects an HWND passed where an
   HDC is wanted, and a handle can only be compared and passed on. Aliases such as HMODULE and
   HINSTANCE, or HFONT and HGDIOBJ, share one type and mix freely. HGLOBAL and HLOCAL are bare void
   pointers. */
typedef struct HostHandle__ *HANDLE;
typedef struct HostWindow__ *HWND;
typedef struct HostModule__ *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HostGdi__ *HGDIOBJ;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBRUSH;
typedef struct HostDc__ *HDC;
typedef struct HostCursor__ *HCURSOR;
typedef HCURSOR HICON;
typedef struct HostMenu__ *HMENU;
typedef struct HostKey__ *HKEY;
typedef void *HGLOBAL;
typedef void *HLOCAL;
/* LSTATUS is a LONG so that registry results compare directly with the ERROR_ codes below, where
   ERROR_SUCCESS is 0. */
typedef LONG LSTATUS;
/* In-memory dialog templates are passed by this pointer type on Windows. */
typedef struct DLGTEMPLATE DLGTEMPLATE;
/* The template's layout is never declared, so this pointer can only be handed along;
   DialogBoxIndirectParamA below takes the template as a plain const void pointer. */
typedef const DLGTEMPLATE *LPCDLGTEMPLATEA;
/* GetProcAddress returns this type, or null when the name is absent. Its empty parameter list
   means it must be cast to the real function type before a call. */
typedef INT_PTR (*FARPROC)(void);
/* CALLBACK is defined empty above, so these callbacks use the host's default calling convention. */
typedef INT_PTR(CALLBACK *DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct {
    /* On Windows a RECT's right and bottom edges are exclusive: left 10 and right 30 give a width
       of 20. */
    LONG x, y;
} POINT;
typedef struct {
    LONG left, top, right, bottom;
} RECT;
typedef RECT *LPRECT;
typedef const RECT *LPCRECT;
typedef struct {
    LONG cx, cy;
} SIZE;
typedef SIZE *LPSIZE;
typedef struct {
    DWORD dwLowDateTime, dwHighDateTime;
} FILETIME;
/* LowPart and HighPart overlay QuadPart, so on a little-endian host a QuadPart of 0x100000005
   reads as LowPart 5 and HighPart 1. */
typedef union {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    int64_t QuadPart;
} LARGE_INTEGER;
typedef FILETIME *LPFILETIME;
typedef const FILETIME *LPCFILETIME;
typedef struct {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME;
typedef SYSTEMTIME *LPSYSTEMTIME;
/* Only ever passed as 0 (the current zone): its fields are not needed. */
typedef struct TIME_ZONE_INFORMATION TIME_ZONE_INFORMATION;
typedef struct {
    /* PeekMessageA fills this record; TranslateMessage and then DispatchMessageA read it. */
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;
typedef MSG *LPMSG;

/* MAX_PATH counts the terminating zero, so cFileName holds at most 259 characters. The
   14-character alternate name fits an 8.3 name plus its zero. */
#define MAX_PATH 260
typedef struct {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
    /* nFileSizeHigh comes before nFileSizeLow here, as on Windows. The size is (high << 32) | low:
       high 1 and low 16 give 4294967312 bytes. */
    DWORD nFileSizeHigh, nFileSizeLow;
    DWORD dwReserved0, dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA *LPWIN32_FIND_DATAA;
typedef struct {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
    DWORD nFileSizeHigh, nFileSizeLow;
    DWORD dwReserved0, dwReserved1;
    /* The layout is the same as the A record, but with WCHAR names, so cFileName takes 520 bytes
       of UTF-16. */
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW;
typedef struct {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
    /* Two handles whose volume serial and file index high:low are all equal refer to the same
       file; nNumberOfLinks counts its hard links. */
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh, nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh, nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION;
/* What SetFileInformationByHandle is given (looked up at run time): its
 * class number (the program names them itself) and these records. */
#define FileBasicInfo 0
#define FileDispositionInfo 4
typedef struct {
    /* The times are single 64-bit counts in FILETIME units, not FILETIME pairs: (dwHighDateTime <<
       32) | dwLowDateTime. */
    int64_t CreationTime, LastAccessTime, LastWriteTime, ChangeTime; /* 0: unchanged */
    DWORD FileAttributes;                                            /* 0: unchanged */
} FILE_BASIC_INFO;
typedef struct {
    BOOL DeleteFile; /* a BOOLEAN on Windows: one byte is read */
} FILE_DISPOSITION_INFO;
typedef struct {
    /* nLength has to be sizeof(SECURITY_ATTRIBUTES); a null descriptor gives the default security. */
    DWORD nLength;
    void *lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES;

#define LF_FACESIZE 32
typedef struct {
    /* A negative lfHeight asks for a character height and a positive one for a cell height.
       lfFaceName holds at most 31 characters plus its zero. */
    LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
    BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet;
    BYTE lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA;

typedef struct {
    UINT style;
    WNDPROC lpfnWndProc;
    /* cbWndExtra reserves bytes in each window, read and written by byte offset through
       GetWindowWord and SetWindowWord: a cbWndExtra of 2 gives one WORD at index 0. */
    int cbClsExtra, cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName, lpszClassName;
} WNDCLASSA;

typedef struct {
    /* BeginPaint fills this record, and rcPaint is the area that needs drawing. The same record
       must be passed back to EndPaint. */
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore, fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT;

/* Shell folder browsing, reached through pointers taken at run time. */
typedef struct ItemIdList__ ITEMIDLIST;
/* Item lists are only ever held by pointer. A list the shell hands back is freed through the
   shell's IMalloc below, not by free(). */
typedef ITEMIDLIST *LPITEMIDLIST;
typedef const ITEMIDLIST *PCIDLIST_ABSOLUTE;
typedef int(CALLBACK *BFFCALLBACK)(HWND, UINT, LPARAM, LPARAM);
typedef struct {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    /* pszDisplayName must point to a buffer of at least MAX_PATH characters. The lParam field
       comes back as the last argument of the BFFCALLBACK in lpfn. */
    LPSTR pszDisplayName;
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
} BROWSEINFOA;
struct IMalloc;
/* A call reaches a slot by its position in the shell's own table, so the order of these six
   pointers must not change. */
typedef struct IMallocVtbl {
    long (*QueryInterface)(struct IMalloc *, const void *, void **);
    ULONG (*AddRef)(struct IMalloc *);
    ULONG (*Release)(struct IMalloc *);
    void *(*Alloc)(struct IMalloc *, size_t);
    void *(*Realloc)(struct IMalloc *, void *, size_t);
    void (*Free)(struct IMalloc *, void *);
} IMallocVtbl;
typedef struct IMalloc {
    /* A COM object begins with its table pointer, so a block is released with p->lpVtbl->Free(p,
       block). */
    const IMallocVtbl *lpVtbl;
} IMalloc;
typedef IMalloc *LPMALLOC;

/* Starting a program or a document through the shell (ShellExecuteExA,
 * reached through a pointer taken from Shell32 at run time). */
typedef struct {
    /* Set cbSize to sizeof(SHELLEXECUTEINFOA) before the call. hProcess is filled only when fMask
       holds SEE_MASK_NOCLOSEPROCESS, and the handle must then be closed with CloseHandle. */
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb, lpFile, lpParameters, lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void *lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
} SHELLEXECUTEINFOA;
/* The masks combine by OR: NOCLOSEPROCESS with FLAG_NO_UI gives 0x440. NOASYNC makes the call
   finish the launch before it returns. */
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_NOASYNC 0x00000100
#define SEE_MASK_FLAG_NO_UI 0x00000400

#define TRUE 1
#define FALSE 0
/* _lopen and _lcreat return this on failure; _lread and _lwrite return it as a UINT. */
#define HFILE_ERROR ((HFILE)-1)

/* _lopen and _llseek */
#define OF_READ 0x0000
/* A mode ORs one access value with one share value. OF_READ is 0, so OF_SHARE_DENY_WRITE alone
   opens for reading, and OF_READWRITE | OF_SHARE_DENY_NONE is 0x42. */
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_NONE 0x0040
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
/* With distanceHigh given, this is also a valid low half: position 0x1FFFFFFFF returns it.
   GetLastError must then separate success from failure. */
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

/* The bits combine by OR, so a hidden read-only file has 0x03. Test for INVALID_FILE_ATTRIBUTES
   first, since its all-ones value would seem to set every bit, the directory bit included. */
#define FILE_ATTRIBUTE_READONLY 0x01
#define FILE_ATTRIBUTE_HIDDEN 0x02
#define FILE_ATTRIBUTE_SYSTEM 0x04
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_ARCHIVE 0x20
#define FILE_ATTRIBUTE_NORMAL 0x80
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400 /* a junction or a symbolic link */
/* Failure is all bits set, not null, so CreateFileW and FindFirstFile results must be compared
   against this rather than 0. */
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

/* CreateFileW */
#define GENERIC_READ 0x80000000u
/* A directory handle can only be opened with FILE_FLAG_BACKUP_SEMANTICS.
   FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not its target. */
#define GENERIC_WRITE 0x40000000u
#define DELETE 0x00010000u
#define FILE_LIST_DIRECTORY 0x0001 /* FILE_READ_DATA for a file */
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_WRITE_ATTRIBUTES 0x0100
/* A share value of 0 opens the file exclusively. FILE_SHARE_DELETE lets others delete or rename it
   while it is open. */
#define FILE_SHARE_READ 0x01
#define FILE_SHARE_WRITE 0x02
#define FILE_SHARE_DELETE 0x04
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
#define CP_ACP 0

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

/* LPTR is LMEM_FIXED | LMEM_ZEROINIT, and GHND is GMEM_MOVEABLE | GMEM_ZEROINIT = 0x42. Moveable
   memory yields a pointer only through GlobalLock. */
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR 0x0040
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR 0x0040
#define GHND 0x0042

/* SetErrorMode returns the previous mode, so that it can be restored afterwards. */
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOOPENFILEERRORBOX 0x8000

/* Message boxes */
#define MB_OK 0x0000
/* The low nibble picks the buttons, and icon and default-button values are ORed in: MB_YESNO |
   MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124. MessageBoxA returns one of the ID values below. */
#define MB_OKCANCEL 0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
#define MB_YESNO 0x0004
#define MB_ICONERROR 0x0010
#define MB_ICONHAND 0x0010
#define MB_ICONQUESTION 0x0020
#define MB_DEFBUTTON2 0x0100
#define MB_TASKMODAL 0x2000
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

/* Window messages */
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_SETCURSOR 0x0020
#define WM_NEXTDLGCTL 0x0028
#define WM_SETFONT 0x0030
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
/* SC_CLOSE arrives as the wParam of WM_SYSCOMMAND, whose low four bits Windows uses itself, so
   compare (wParam & 0xFFF0). */
#define SC_CLOSE 0xF060
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
/* Private message numbers start here. DM_SETDEFID is WM_USER itself (0x400), so it means something
   only to a dialog. */
#define WM_USER 0x0400
#define PM_REMOVE 0x0001

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_SETSTYLE 0x00F4
#define BS_PUSHBUTTON 0x0000
#define BS_DEFPUSHBUTTON 0x0001
#define BS_AUTOCHECKBOX 0x0003

/* Window, dialog and control styles, for the dialog templates that
 * tools/respack builds here (the Windows build checks them against the
 * system's values: see the end of packed_resources.cpp). */
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_SYSMENU 0x00080000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define DS_3DLOOK 0x0004
#define DS_SETFONT 0x0040
#define DS_MODALFRAME 0x0080
#define SS_LEFT 0x0000
#define SS_CENTER 0x0001
#define SS_NOPREFIX 0x0080
#define ES_PASSWORD 0x0020
#define ES_AUTOHSCROLL 0x0080
#define EM_LIMITTEXT 0x00C5
#define DM_SETDEFID (WM_USER + 0)
#define DLGC_STATIC 0x0100

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
/* SWP_NOSIZE | SWP_NOZORDER moves a window but keeps its size and place in the stacking order. */
#define SWP_NOSIZE 0x0001
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
/* The lParam of this message points to a WINDOWPOS, and changing its x or y in the handler changes
   where the window goes. */
#define WM_WINDOWPOSCHANGING 0x0046
typedef struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x, y, cx, cy;
    UINT flags;
} WINDOWPOS;
#define HWND_TOP ((HWND)0)
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define IMAGE_ICON 1
#define WM_SETICON 0x0080
#define ICON_SMALL 0
#define ICON_BIG 1
/* GetKeyState returns a SHORT whose high bit is set while the key is down, so a negative result
   means the key is pressed. */
#define VK_SHIFT 0x10
#define VK_F4 0x73

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
/* A resource number rides in the pointer itself, cut to a WORD first: MAKEINTRESOURCEA(70000)
   carries 4464. */
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)(WORD)(i))
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_WAIT MAKEINTRESOURCEA(32514)

/* A font height for a point size is -points * LOGPIXELSY / 72, so 9 points at 96 pixels per inch
   give -12. */
#define LOGPIXELSY 90
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define TA_TOP 0
/* The TA_ values combine by OR; with TA_CENTER, the x given to ExtTextOutA is the middle of the
   text. */
#define TA_CENTER 6
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define DEFAULT_CHARSET 1
#define SHIFTJIS_CHARSET 128

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_DIRECTORY 267L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NO_ASSOCIATION 1155L
#define ERROR_CANCELLED 1223L
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_FAILED 0xFFFFFFFFu
#define ERROR_MORE_DATA 234L

#define BIF_RETURNONLYFSDIRS 0x0001
#define BIF_RETURNFSANCESTORS 0x0008

/* A COLORREF holds red in the low byte: 0x00BBGGRR. */
typedef DWORD COLORREF;

/* The casts through uintptr_t let these take pointers and LPARAMs: HIWORD(0x12345678) is 0x1234,
   and MAKELONG(0x5678, 0x1234) gives it back. */
#define LOWORD(l) ((WORD)((uintptr_t)(l)&0xFFFF))
#define HIWORD(l) ((WORD)(((uintptr_t)(l) >> 16) & 0xFFFF))
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))

#ifdef __cplusplus
extern "C" {
#endif

/* Process and module */
LPSTR GetCommandLineA(void);
HMODULE GetModuleHandleA(LPCSTR name);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
void ExitProcess(UINT code);
UINT GetACP(void);
DWORD GetVersion(void);
UINT SetErrorMode(UINT mode);
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

/* Memory */
HLOCAL LocalAlloc(UINT flags, size_t bytes);
/* LocalFree and GlobalFree return null on success and give the handle back on failure. */
HLOCAL LocalFree(HLOCAL mem);
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
HGLOBAL GlobalHandle(LPCVOID mem);
HGLOBAL GlobalFree(HGLOBAL mem);

/* Files, folders, drives */
HFILE _lopen(LPCSTR path, int mode);
HFILE _lcreat(LPCSTR path, int attribute);
UINT _lread(HFILE file, LPVOID buffer, UINT count);
UINT _lwrite(HFILE file, LPCSTR buffer, UINT count);
LONG _llseek(HFILE file, LONG offset, int origin);
/* The 64-bit distance is *distanceHigh:distance (distance alone, signed,
 * without distanceHigh); the low 32 bits of the new position, the high ones
 * in *distanceHigh; INVALID_SET_FILE_POINTER on failure, nothing moved. */
DWORD SetFilePointer(HANDLE file, LONG distance, LONG *distanceHigh, DWORD method);
HFILE _lclose(HFILE file);
/* Each handle that FindFirstFileA returns is closed with FindClose, not CloseHandle; FindNextFileA
   returns FALSE once no entries are left. */
HANDLE FindFirstFileA(LPCSTR path, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);
DWORD GetFileAttributesA(LPCSTR path);
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
BOOL CreateDirectoryA(LPCSTR path, void *security);
BOOL RemoveDirectoryA(LPCSTR path);
BOOL DeleteFileA(LPCSTR path);
/* A fit returns the length without the zero; a short buffer gets the size it needs, counting the
   zero. */
DWORD GetTempPathA(DWORD size, LPSTR buffer);
/* The wide calls: a name's characters up to U+00FF are the bytes the A
 * calls use; any other character is kept on the host as UTF-8, and the A
 * calls see it as '?' (a name the code page cannot hold). */
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *info);
/* Looked up at run time (Windows Vista and later). */
BOOL SetFileInformationByHandle(HANDLE file, int infoClass, LPVOID info, DWORD size);
HANDLE FindFirstFileW(LPCWSTR path, WIN32_FIND_DATAW *data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW *data);
BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES *security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
BOOL SetCurrentDirectoryW(LPCWSTR path);
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);
/* CP_ACP only: the host's code page is taken as U+0000-U+00FF one to one;
 * any other character becomes '?'. */
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR out, int outSize,
                        LPCSTR defaultChar, BOOL *usedDefault);
/* A length of -1 converts up to and including the zero, which then counts in the result; an
   outSize of 0 returns only the count needed. */
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outSize);
DWORD GetLastError(void);
void SetLastError(DWORD error);
UINT GetDriveTypeA(LPCSTR root);
BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                           LPDWORD fsFlags, LPSTR fsName, DWORD fsNameSize);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR buffer, DWORD size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
BOOL SystemTimeToFileTime(const SYSTEMTIME *st, LPFILETIME ft);
BOOL LocalFileTimeToFileTime(const FILETIME *local, LPFILETIME utc);
/* Looked up at run time by the program (older systems lack it): reach it
 * through GetProcAddress(GetModuleHandleA("kernel32.dll"), ...). */
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION *zone, const SYSTEMTIME *local, LPSYSTEMTIME utc);
/* A null time pointer leaves that time as it is. */
BOOL SetFileTime(HANDLE file, const FILETIME *created, const FILETIME *accessed, const FILETIME *written);

/* Text */
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
BOOL OemToCharBuffA(LPCSTR src, LPSTR dst, DWORD length);
/* CharNextA steps over a whole double-byte character, so a SHIFTJIS lead byte and its trail byte
   move it two bytes; at the zero it stays put. */
LPSTR CharNextA(LPCSTR p);
int lstrlenA(LPCSTR s);

/* User interface */
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
/* param arrives as the lParam of WM_INITDIALOG. The call returns the result given to EndDialog, or
   -1 if the dialog could not be made. */
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const void *tmpl, HWND owner, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetWindowTextA(HWND window, LPCSTR text);
BOOL ShowWindow(HWND window, int show);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL DestroyWindow(HWND window);
BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase);
BOOL UpdateWindow(HWND window);
HWND GetParent(HWND window);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags);
int MapWindowPoints(HWND from, HWND to, POINT *points, UINT count);
int GetSystemMetrics(int index);
HWND SetActiveWindow(HWND window);
BOOL SetForegroundWindow(HWND window);
HWND GetLastActivePopup(HWND window);
HWND GetFocus(void);
HWND SetFocus(HWND window);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);
/* PeekMessageA does not wait and returns FALSE when the queue is empty. TranslateMessage must come
   before DispatchMessageA so that a WM_KEYDOWN also yields its WM_CHAR. */
BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG *msg);
LRESULT DispatchMessageA(const MSG *msg);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
HCURSOR SetCursor(HCURSOR cursor);
SHORT GetKeyState(int key);
WORD RegisterClassA(const WNDCLASSA *cls);
LRESULT DefWindowProcA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
WORD GetWindowWord(HWND window, int index);
WORD SetWindowWord(HWND window, int index, WORD value);

/* Graphics */
HFONT CreateFontIndirectA(const LOGFONTA *font);
/* SelectObject returns the previous object. Put it back before DeleteObject, because an object
   still selected into a DC is not deleted. */
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj);
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void *mode);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
HDC BeginPaint(HWND window, PAINTSTRUCT *paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);
COLORREF GetSysColor(int index);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
UINT SetTextAlign(HDC dc, UINT align);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size);
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text, UINT length, const INT *dx);

/* Registry and programs */
LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR value, PLONG size);
/* WinExec returns a value above 31 on success. */
UINT WinExec(LPCSTR command, UINT show);
DWORD WaitForSingleObject(HANDLE object, DWORD ms);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD code);
BOOL CloseHandle(HANDLE object);
void Sleep(DWORD ms);
/* Differences survive the wrap by unsigned subtraction: a start of 0xFFFFFF00 and a now of 0x100
   give 0x200, that is 512 ms. */
DWORD GetTickCount(void);
BOOL QueryPerformanceCounter(LARGE_INTEGER *count);
DWORD GetCurrentProcessId(void);
/* GetCurrentProcess returns a pseudo-handle that needs no CloseHandle. */
HANDLE GetCurrentProcess(void);
/* Looked up at run time (Windows 2000 and later). */
HANDLE CreateJobObjectA(void *security, LPCSTR name);
BOOL AssignProcessToJobObject(HANDLE job, HANDLE process);
BOOL QueryInformationJobObject(HANDLE job, int infoClass, void *info, DWORD size, DWORD *returned);

#ifdef __cplusplus
}
#endif

#endif
