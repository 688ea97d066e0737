/*
 * host_wide_files.cpp -- the wide (UTF-16) file calls, files and folders
 * opened by handle (share modes, delete by handle), short-name aliases, the
 * ANSI code page conversion, and the hook that swaps a folder for a link,
 * for the host emulation.
 *
 * Names on the host: a character up to U+00FF is the one byte the A calls
 * use for it (the code page's byte); any other character is written as
 * UTF-8.  Read back, a UTF-8 sequence of a character beyond U+00FF is that
 * character, every other byte the character of its value.  The A calls see
 * a character beyond U+00FF as '?', with no short name, as Windows shows a
 * name its code page cannot hold.
 */
#include "platform/host/host_internal.h"

#include <algorithm>

#include <dirent.h>
#include <stdlib.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

/* The length of a UTF-8 sequence at p that stands for a character beyond
 * U+00FF, and the character; 0 when there is none. */
size_t WideSequence(const unsigned char *p, DWORD *out) {
    int more = p[0] >= 0xC4 && p[0] < 0xE0 ? 1 : p[0] >= 0xE0 && p[0] < 0xF0 ? 2 : p[0] >= 0xF0 && p[0] < 0xF5 ? 3 : 0;
    if (more == 0) return 0;
    DWORD c = p[0] & (0x3F >> more);
    for (int i = 1; i <= more; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    static const DWORD least[4] = {0, 0x100, 0x800, 0x10000};
    if (c < least[more] || c > 0x10FFFF) return 0;
    *out = c;
    return size_t(more) + 1;
}

void AppendUtf8(std::string &out, DWORD c) {
    if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
    }
    out += char(0x80 | (c & 0x3F));
}

std::u16string Units(const std::string &text) {
    std::u16string out;
    const unsigned char *p = (const unsigned char *)text.c_str();
    while (*p) {
        DWORD c;
        size_t n = WideSequence(p, &c);
        if (n == 0) {
            out += char16_t(*p++);
            continue;
        }
        p += n;
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            c = 0xDC00 + (c & 0x3FF);
        }
        out += char16_t(c);
    }
    return out;
}

/* Copies units and a terminator into a buffer of `size` units; the length
 * without the terminator, or the size needed with it when it does not fit. */
DWORD CopyUnits(const std::u16string &units, LPWSTR buffer, DWORD size) {
    if (!buffer || size < units.size() + 1) return DWORD(units.size() + 1);
    for (size_t i = 0; i < units.size(); i++) buffer[i] = units[i];
    buffer[units.size()] = 0;
    return DWORD(units.size());
}

void FillWide(const WIN32_FIND_DATAA &a, WIN32_FIND_DATAW *w) {
    memset(w, 0, sizeof *w);
    w->dwFileAttributes = a.dwFileAttributes;
    w->nFileSizeLow = a.nFileSizeLow;
    std::u16string name = Units(a.cFileName);
    CopyUnits(name.substr(0, MAX_PATH - 1), w->cFileName, MAX_PATH);
}

bool Resolve(LPCWSTR path, std::string *canon, std::string *hp) {
    if (!path) return false;
    std::string narrow = HostText(path);
    return ResolvePath(narrow.c_str(), canon, hp);
}

DWORD Stored(const std::string &canon) {
    auto it = S().attributes.find(canon);
    return it == S().attributes.end() ? 0 : it->second;
}

/* Held: an open handle on the path or below it that does not share delete
 * (Windows refuses to rename or remove such a folder).  As in Windows, a
 * handle that may neither read, write nor delete holds nothing: its share
 * mode is not looked at. */
bool Held(const std::string &canon) {
    const DWORD dataAccess = GENERIC_READ | GENERIC_WRITE | FILE_LIST_DIRECTORY | 0x0002 | 0x0004 | 0x0020 | DELETE;
    for (const auto &f : S().fileObjects) {
        const std::string &c = f.second.canonical;
        if (!(f.second.share & FILE_SHARE_DELETE) && (f.second.access & dataAccess) &&
            (c == canon || (c.size() > canon.size() && c.compare(0, canon.size(), canon) == 0 && c[canon.size()] == '\\')))
            return true;
    }
    return false;
}

FileObject *ObjectOf(HANDLE h) {
    auto it = S().fileObjects.find((uintptr_t)h);
    return it == S().fileObjects.end() ? 0 : &it->second;
}

bool FolderIsEmpty(const std::string &hp) {
    DIR *d = opendir(hp.c_str());
    if (!d) return false;
    bool empty = true;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) empty = false;
    closedir(d);
    return empty;
}

}  // namespace

std::string HostText(LPCWSTR wide) {
    std::string out;
    for (; *wide; wide++) {
        DWORD c = *wide;
        if (c >= 0xD800 && c < 0xDC00 && wide[1] >= 0xDC00 && wide[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[1] - 0xDC00);
            wide++;
        }
        if (c <= 0xFF)
            out += char(c);
        else
            AppendUtf8(out, c);
    }
    return out;
}

std::u16string WideText(const std::string &hostText) { return Units(hostText); }

std::string AnsiText(const std::string &hostText) {
    std::string out;
    const unsigned char *p = (const unsigned char *)hostText.c_str();
    while (*p) {
        DWORD c;
        size_t n = WideSequence(p, &c);
        out += n == 0 ? char(*p) : '?';
        p += n == 0 ? 1 : n;
    }
    return out;
}

void AnsiView(WIN32_FIND_DATAA *data) {
    std::string out = AnsiText(data->cFileName);
    if (out == data->cFileName) return;
    snprintf(data->cFileName, sizeof data->cFileName, "%s", out.c_str());
    data->cAlternateFileName[0] = 0;
}

void BeforeDelete() {
    State &s = S();
    if (++s.deletes != s.swapAt || s.swapFolder.empty()) return;
    std::string canon, hp;
    ResolvePath(s.swapFolder.c_str(), &canon, &hp);
    if (Held(canon)) {
        s.swapResult = -1;
        return;
    }
    std::string away = s.root + "/swapped-away";
    if (rename(hp.c_str(), away.c_str()) != 0 || symlink(s.swapTarget.c_str(), hp.c_str()) != 0) {
        perror("host emulation: the swap for a link");
        abort();
    }
    s.swapResult = 1;
}

bool CloseFileObject(uintptr_t handle) {
    auto it = S().fileObjects.find(handle);
    if (it == S().fileObjects.end()) return false;
    FileObject f = it->second;
    S().fileObjects.erase(it);
    if (f.fd >= 0) close(f.fd);
    if (f.deleteOnClose) {
        struct stat st;
        if (lstat(f.hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            rmdir(f.hostPath.c_str());
        else
            unlink(f.hostPath.c_str());
        S().attributes.erase(f.canonical);
    }
    return true;
}

void SwapForLink(int nthDelete, const std::string &winFolder, const std::string &hostTarget) {
    State &s = S();
    s.swapAt = s.deletes + nthDelete;
    s.swapFolder = winFolder;
    s.swapTarget = hostTarget;
    s.swapResult = 0;
}
int SwapResult() { return S().swapResult; }
void SetShortName(const std::string &winPath, const std::string &shortName) {
    std::string canon;
    ResolvePath(winPath.c_str(), &canon, 0);
    S().shortNames[canon] = shortName;
}
void DropSetInfoCall(bool absent) { S().noSetInfoCall = absent; }
int OpenFileObjects() { return int(S().fileObjects.size()); }
void OnCreateDirectorySecurity(std::function<void(const void *)> callback) { S().securityCallback = callback; }

}  // namespace host

using namespace host;

extern "C" {

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
    std::string canon, hp;
    struct stat st;
    State &s = S();
    if (!Resolve(path, &canon, &hp)) {
        s.lastError = ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    bool exists = ((flags & FILE_FLAG_OPEN_REPARSE_POINT) ? lstat(hp.c_str(), &st) : stat(hp.c_str(), &st)) == 0;
    FileObject f;
    f.access = access;
    f.share = share;
    if (disposition == OPEN_EXISTING) {
        if (!exists) {
            s.lastError = ERROR_FILE_NOT_FOUND;
            return INVALID_HANDLE_VALUE;
        }
        if (S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
            s.lastError = ERROR_ACCESS_DENIED;
            return INVALID_HANDLE_VALUE;
        }
        if (S_ISLNK(st.st_mode)) {
            f.canonical = canon;
            f.hostPath = hp;
        } else {
            /* The object itself, wherever links on the way led. */
            char real[4096];
            if (!realpath(hp.c_str(), real)) {
                s.lastError = ERROR_FILE_NOT_FOUND;
                return INVALID_HANDLE_VALUE;
            }
            f.hostPath = real;
            f.canonical = canon;
        }
        if ((access & GENERIC_READ) && S_ISREG(st.st_mode)) {
            f.fd = open(f.hostPath.c_str(), O_RDONLY);
            if (f.fd < 0) {
                s.lastError = ERROR_ACCESS_DENIED;
                return INVALID_HANDLE_VALUE;
            }
        }
    } else if (disposition == CREATE_ALWAYS) {
        if (S().forbidden.count(canon) || (exists && S_ISDIR(st.st_mode))) {
            s.lastError = ERROR_ACCESS_DENIED;
            return INVALID_HANDLE_VALUE;
        }
        f.fd = open(hp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        if (f.fd < 0) {
            s.lastError = ERROR_PATH_NOT_FOUND;
            return INVALID_HANDLE_VALUE;
        }
        f.canonical = canon;
        f.hostPath = hp;
    } else {
        s.lastError = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    /* What a handle holds without sharing delete cannot be opened for
     * delete, and what a handle holds for delete cannot be opened without
     * sharing delete. */
    for (const auto &o : s.fileObjects)
        if (o.second.canonical == f.canonical && (((access & DELETE) && !(o.second.share & FILE_SHARE_DELETE)) ||
                                                  ((o.second.access & DELETE) && !(share & FILE_SHARE_DELETE)))) {
            s.lastError = ERROR_SHARING_VIOLATION;
            if (f.fd >= 0) close(f.fd);
            return INVALID_HANDLE_VALUE;
        }
    uintptr_t handle = s.nextFileObject++;
    s.fileObjects[handle] = f;
    Record("CreateFileW", 0, 0, 0, access, flags, f.canonical);
    return (HANDLE)handle;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *info) {
    FileObject *f = ObjectOf(file);
    struct stat st, target;
    if (!f || lstat(f->hostPath.c_str(), &st) != 0) return FALSE;
    memset(info, 0, sizeof *info);
    if (S_ISLNK(st.st_mode)) {
        info->dwFileAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
        if (stat(f->hostPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            info->dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(st.st_mode)) {
        info->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    } else {
        info->dwFileAttributes = Stored(f->canonical) | FILE_ATTRIBUTE_ARCHIVE;
        info->nFileSizeLow = DWORD(st.st_size);
    }
    info->nNumberOfLinks = DWORD(st.st_nlink);
    info->nFileIndexLow = DWORD(st.st_ino);
    return TRUE;
}

/* A delete by handle is refused on a read-only file and a folder that is
 * not empty, as Windows refuses it; it happens when the handle closes. */
BOOL SetFileInformationByHandle(HANDLE file, int infoClass, LPVOID info, DWORD size) {
    FileObject *f = ObjectOf(file);
    State &s = S();
    if (!f) return FALSE;
    if (infoClass == FileBasicInfo && size >= sizeof(FILE_BASIC_INFO)) {
        DWORD attributes = ((FILE_BASIC_INFO *)info)->FileAttributes;
        if (attributes != 0) {
            if (attributes & FILE_ATTRIBUTE_READONLY)
                s.attributes[f->canonical] = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            else
                s.attributes.erase(f->canonical);
        }
        return TRUE;
    }
    if (infoClass != FileDispositionInfo || size < 1) return FALSE;
    Record("DeleteByHandle", 0, 0, 0, 0, 0, f->canonical);
    struct stat st;
    if (lstat(f->hostPath.c_str(), &st) != 0) return FALSE;
    if (!S_ISDIR(st.st_mode)) BeforeDelete();
    f = ObjectOf(file);
    if (HeldByGrandchild(f->canonical)) {
        s.lastError = ERROR_SHARING_VIOLATION;
        return FALSE;
    }
    if (Stored(f->canonical) & FILE_ATTRIBUTE_READONLY) {
        s.lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    if (S_ISDIR(st.st_mode) && !FolderIsEmpty(f->hostPath)) {
        s.lastError = ERROR_DIR_NOT_EMPTY;
        return FALSE;
    }
    if (S().forbidden.count(f->canonical)) {
        s.lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    f->deleteOnClose = *(BYTE *)info != 0;
    return TRUE;
}

/* The listing opens the folder without sharing delete, as Windows does:
 * it fails while a handle with delete access is open on the folder. */
HANDLE FindFirstFileW(LPCWSTR path, WIN32_FIND_DATAW *data) {
    WIN32_FIND_DATAA a;
    std::string canon;
    if (path && Resolve(path, &canon, 0)) {
        std::string folder = canon.substr(0, canon.rfind('\\'));
        for (const auto &o : S().fileObjects)
            if (o.second.canonical == folder && (o.second.access & DELETE)) {
                S().lastError = ERROR_SHARING_VIOLATION;
                return INVALID_HANDLE_VALUE;
            }
    }
    HANDLE find = path ? FindFirstRaw(HostText(path).c_str(), &a) : INVALID_HANDLE_VALUE;
    if (find != INVALID_HANDLE_VALUE) FillWide(a, data);
    return find;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW *data) {
    auto it = S().finds.find((uintptr_t)find);
    if (it == S().finds.end() || it->second.empty()) {
        S().lastError = 18; /* ERROR_NO_MORE_FILES */
        return FALSE;
    }
    FillWide(it->second.front(), data); /* the host name, before AnsiView */
    it->second.erase(it->second.begin());
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES *security) {
    if (!path) return FALSE;
    if (S().securityCallback) S().securityCallback(security != 0 ? security->lpSecurityDescriptor : 0);
    return CreateDirectoryA(HostText(path).c_str(), 0);
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    std::string canon;
    if (!path) return FALSE;
    if (Resolve(path, &canon, 0) && Held(canon)) {
        S().lastError = ERROR_SHARING_VIOLATION;
        return FALSE;
    }
    return RemoveDirectoryA(HostText(path).c_str());
}

BOOL DeleteFileW(LPCWSTR path) { return path ? DeleteFileA(HostText(path).c_str()) : FALSE; }

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    return path ? SetFileAttributesA(HostText(path).c_str(), attributes) : FALSE;
}

BOOL SetCurrentDirectoryW(LPCWSTR path) { return path ? SetCurrentDirectoryA(HostText(path).c_str()) : FALSE; }

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    const std::string &path = S().tempPath;
    if (path.empty()) return 0;
    return CopyUnits(Units(path), buffer, size);
}

/* Each component that has an alias (SetShortName) is given by it. */
DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) {
    std::string canon, hp;
    struct stat st;
    if (!Resolve(path, &canon, &hp) || stat(hp.c_str(), &st) != 0) {
        S().lastError = ERROR_FILE_NOT_FOUND;
        return 0;
    }
    std::string out = canon;
    for (const auto &alias : S().shortNames) {
        const std::string &longPath = alias.first;
        if (out.size() >= longPath.size() && out.compare(0, longPath.size(), longPath) == 0 &&
            (out.size() == longPath.size() || out[longPath.size()] == '\\')) {
            size_t cut = longPath.rfind('\\');
            out = longPath.substr(0, cut + 1) + alias.second + out.substr(longPath.size());
        }
    }
    return CopyUnits(Units(out), buffer, size);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR out, int outSize,
                        LPCSTR defaultChar, BOOL *usedDefault) {
    if (codePage != CP_ACP || flags != 0 || wideLength != -1) return 0;
    std::string text;
    bool replaced = false;
    for (; *wide; wide++) {
        if (*wide <= 0xFF) {
            text += char(*wide);
        } else {
            text += '?';
            replaced = true;
            if (*wide >= 0xD800 && *wide < 0xDC00 && wide[1] >= 0xDC00 && wide[1] < 0xE000) wide++;
        }
    }
    if (usedDefault) *usedDefault = replaced;
    if (outSize == 0) return int(text.size() + 1);
    if (int(text.size()) + 1 > outSize) {
        S().lastError = 122; /* ERROR_INSUFFICIENT_BUFFER */
        return 0;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return int(text.size() + 1);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outSize) {
    if (codePage != CP_ACP || flags != 0 || length != -1) return 0;
    int n = int(strlen(text)) + 1;
    if (outSize == 0) return n;
    if (n > outSize) {
        S().lastError = 122;
        return 0;
    }
    for (int i = 0; i < n; i++) out[i] = (BYTE)text[i];
    return n;
}

}  // extern "C"
