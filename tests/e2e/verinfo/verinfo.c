/* verinfo.exe FILE -- prints what Windows reads of a file's version
 * information, the way the file's Properties page gets it:
 *   FIXED a.b.c.d p.q.r.s     the binary file and product versions
 *   TRANSLATION llllcccc      the first language and code page
 *   KEY=VALUE                 each string of that table (UTF-8)
 * Exit code 0, or 1 with "NOVERSION" when the file has none. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static const wchar_t *const keys[] = {
    L"CompanyName",      L"FileDescription", L"FileVersion",    L"InternalName", L"LegalCopyright",
    L"OriginalFilename", L"ProductName",     L"ProductVersion", L"Comments",
};

static void PrintUtf8(const wchar_t *text) {
    char out[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, NULL, NULL);
    if (n > 0) fwrite(out, 1, (size_t)n - 1, stdout);
}

int main(int argc, char **argv) {
    wchar_t file[MAX_PATH], path[128];
    DWORD handle, size;
    void *data;
    VS_FIXEDFILEINFO *fixed;
    WORD *translation;
    UINT length;
    size_t i;

    if (argc != 2) {
        printf("usage: verinfo FILE\n");
        return 2;
    }
    MultiByteToWideChar(CP_ACP, 0, argv[1], -1, file, MAX_PATH);
    size = GetFileVersionInfoSizeW(file, &handle);
    if (!size) {
        printf("NOVERSION %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    data = malloc(size);
    if (!data || !GetFileVersionInfoW(file, 0, size, data)) {
        printf("NOVERSION %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    if (VerQueryValueW(data, L"\\", (void **)&fixed, &length) && length >= sizeof *fixed)
        printf("FIXED %u.%u.%u.%u %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
               HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
               LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    if (!VerQueryValueW(data, L"\\VarFileInfo\\Translation", (void **)&translation, &length) || length < 4) {
        printf("NOTRANSLATION\n");
        return 0;
    }
    printf("TRANSLATION %04x%04x\n", translation[0], translation[1]);
    for (i = 0; i < sizeof keys / sizeof keys[0]; i++) {
        wchar_t *value;
        swprintf(path, sizeof path / sizeof path[0], L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1],
                 keys[i]);
        if (VerQueryValueW(data, path, (void **)&value, &length) && length) {
            PrintUtf8(keys[i]);
            putchar('=');
            PrintUtf8(value);
            putchar('\n');
        }
    }
    free(data);
    return 0;
}
