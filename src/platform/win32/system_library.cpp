/*
 * system_library.cpp -- DLL loading that a planted DLL cannot hijack.
 *
 * The program makes its own folder current, and a downloaded self-extractor
 * usually sits in a download folder next to whatever else was downloaded.
 * We therefore take the current folder (and, where the system allows it,
 * the program's folder) out of the DLL search, and load Shell32 by its full
 * path in the system folder.  The two restricting calls are looked up at run
 * time: older systems lack them, and there the full path is what protects.
 */
#include "platform/system_library.h"

#define SEARCH_SYSTEM32 0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */

typedef BOOL(WINAPI *SetDefaultDllDirectoriesProc)(DWORD flags);
typedef BOOL(WINAPI *SetDllDirectoryProc)(LPCSTR path);

FARPROC KernelProc(LPCSTR name) { return GetProcAddress(GetModuleHandleA("kernel32.dll"), name); }

void RestrictDllSearch(void)
{
    SetDefaultDllDirectoriesProc setDefault =
        (SetDefaultDllDirectoriesProc)(void *)KernelProc("SetDefaultDllDirectories");
    if (setDefault != 0)
        setDefault(SEARCH_SYSTEM32);
    SetDllDirectoryProc setDirectory = (SetDllDirectoryProc)(void *)KernelProc("SetDllDirectoryA");
    if (setDirectory != 0)
        setDirectory(""); /* removes the current folder from the search */
}

HMODULE LoadSystemLibrary(LPCSTR name)
{
    char path[MAX_PATH + 1];
    UINT folderLength = GetSystemDirectoryA(path, MAX_PATH);
    /* The platform stands below the program's byte helpers (base/bytes.h);
     * the compiler's own routines (runtime.cpp) serve here. */
    size_t nameLength = __builtin_strlen(name);

    if (folderLength == 0 || folderLength + 1 + nameLength >= sizeof path)
        return 0;
    if (path[folderLength - 1] != '\\')
        path[folderLength++] = '\\';
    __builtin_memcpy(path + folderLength, name, nameLength + 1);
    return LoadLibraryA(path);
}
