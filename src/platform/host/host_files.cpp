/*
 * host_files.cpp -- drives, paths, files by handle, folders, volume labels
 * and file times, over real files under a temporary root.
 *
 * Path rules (what the program relies on): '\' and '/' both separate; "X:"
 * names a drive, "X:rel" is relative to the current directory when that is
 * on X (else to X's root); a leading single separator is the current
 * drive's root; "\\server\share" is a network share; every other path is
 * relative to the current directory.  "." and ".." are resolved and never
 * climb above the drive or share root; trailing dots and blanks of a
 * component are dropped as Windows drops them, so a component of only dots
 * and blanks is "." (one dot) or ".." (two or more).
 */
#include "platform/host/host_internal.h"

#include <algorithm>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace host {

namespace {

// Deletes a host path depth first. lstat keeps a symbolic link as itself, so it is unlinked and
// never followed into its target. Each folder is made 0700 before it is listed, so one whose
// permissions were taken away can still be emptied. Failures are ignored.
void RemoveTree(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        if (DIR *d = opendir(path.c_str())) {
            while (struct dirent *e = readdir(d)) {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
                RemoveTree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// A file-scope object whose destructor calls Cleanup during static destruction at process exit, so
// the temporary root goes even when no caller ends the run itself.
struct RootCleaner {
    ~RootCleaner() { Cleanup(); }
} rootCleaner;

/* A lead byte and the byte after it are one character of the code page. */
size_t CharLength(const std::string &s, size_t i) {
    // The lead table is indexed by the unsigned byte. The answer is 2 only when a following byte
    // exists and is not NUL, so a lead byte at the very end of the string counts as one character.
    return S().lead[(BYTE)s[i]] && i + 1 < s.size() && s[i + 1] ? 2 : 1;
}

/* The components between the separators '\', found by characters. */
std::vector<std::string> SplitComponents(const std::string &s) {
    // Only '\' separates here; callers turn '/' into '\' first. A trail byte equal to '\' is
    // stepped over with its lead byte, so it never splits. The result always has at least one
    // element, and doubled, leading or trailing separators give empty parts: "a\\b\" gives "a",
    // "", "b", "".
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0; i < s.size();) {
        size_t n = CharLength(s, i);
        if (n == 1 && s[i] == '\\') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur.append(s, i, n);
        }
        i += n;
    }
    parts.push_back(cur);
    return parts;
}

/* The position of the last separator, found by characters; npos when none. */
size_t LastSeparator(const std::string &s) {
    // Both '\' and '/' count, stepped by characters, so a trail byte that happens to be a
    // separator is skipped. Callers compare the answer with size()-1 to learn whether the string
    // ends in a separator.
    size_t last = std::string::npos;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i))
        if (s[i] == '\\' || s[i] == '/') last = i;
    return last;
}

/* Applies one component the way Windows does: trailing dots and blanks go;
 * what was only dots and blanks is "." or "..". */
void ApplyComponent(std::vector<std::string> &stack, const std::string &raw) {
    // An empty component, from doubled or trailing separators, changes nothing. Traces: "a. ."
    // becomes "a"; "." does nothing; ". ." and "..." each pop one level. Popping an empty stack
    // does nothing, which keeps ".." at the drive or share root.
    if (raw.empty()) return;
    size_t end = raw.size();
    while (end > 0 && (raw[end - 1] == '.' || raw[end - 1] == ' ')) end--;
    if (end == 0) {
        size_t dots = 0;
        for (char c : raw) dots += (c == '.');
        if (dots >= 2 && !stack.empty()) stack.pop_back();
        return;
    }
    stack.push_back(raw.substr(0, end));
}

// Only ASCII letters make a drive prefix; "1:" is taken as a relative name.
bool IsDrivePrefixed(const std::string &s) {
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// ASCII only; a byte outside 'a'..'z' comes back unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

/* Applies the components of s between the separators '\', found by
 * characters, one by one (as SplitComponents and ApplyComponent would). */
void ApplyComponents(std::vector<std::string> &stack, const std::string &s, size_t from = 0) {
    std::string cur;
    for (size_t i = from; i < s.size();) {
        size_t n = CharLength(s, i);
        if (n == 1 && s[i] == '\\') {
            ApplyComponent(stack, cur);
            cur.clear();
        } else {
            cur.append(s, i, n);
        }
        i += n;
    }
    ApplyComponent(stack, cur);
}

/* The current folder's prefix and components. */
void CurrentParts(std::string *prefix, std::vector<std::string> *comps) {
    // The current folder is held in canonical form, as set by SetCurrentDirectoryA, so it is
    // either "\\server\share..." or "X:\...". A canonical share always has server and share parts,
    // which makes parts[0] and parts[1] present. Components are appended to *comps, which callers
    // pass in empty.
    const std::string &cd = S().currentDir;
    if (cd.size() >= 2 && cd[0] == '\\') {
        std::vector<std::string> parts = SplitComponents(cd.substr(2));
        *prefix = "\\\\" + parts[0] + "\\" + parts[1];
        for (size_t i = 2; i < parts.size(); i++) ApplyComponent(*comps, parts[i]);
    } else {
        *prefix = std::string(1, Upper(cd[0])) + ":";
        ApplyComponents(*comps, cd, 2);
    }
}

/* prefix: "C:" or "\\server\share"; comps: the components below it.  The
 * current folder is looked at only for a path that is relative to it. */
bool Split(const std::string &pathIn, std::string *prefix, std::vector<std::string> *comps) {
    // Works on a copy, so turning '/' into '\' never touches the caller's string.
    std::string path = pathIn;
    for (char &c : path) /* 0x2F is never the second byte of a character */
        if (c == '/') c = '\\';
    comps->clear();
    // A share needs a non-empty server and share, so "\\server" alone or "\\\server\x" fails. Its
    // components start from an empty stack, so ".." cannot climb above the share.
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        std::vector<std::string> parts = SplitComponents(path.substr(2));
        if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) return false;
        *prefix = "\\\\" + parts[0] + "\\" + parts[1];
        for (size_t i = 2; i < parts.size(); i++) ApplyComponent(*comps, parts[i]);
        return true;
    }
    size_t restFrom = 0;
    // "X:rel" continues from the current folder only on the same drive. With the current folder
    // "C:\work", "C:sub" gives C:\work\sub, while "D:sub" gives D:\sub. When the third character
    // is '\', comps stay empty and the path is absolute.
    if (IsDrivePrefixed(path)) {
        *prefix = std::string(1, Upper(path[0])) + ":";
        restFrom = 2;
        if (path.size() == 2 || path[2] != '\\') {
            std::string curPrefix;
            std::vector<std::string> curComps;
            CurrentParts(&curPrefix, &curComps);
            if (*prefix == curPrefix) *comps = curComps;
        }
    } else if (!path.empty() && path[0] == '\\') {
        std::vector<std::string> curComps;
        CurrentParts(prefix, &curComps);
    } else {
        CurrentParts(prefix, comps);
    }
    // For "\x" the leading separator yields an empty first component, which ApplyComponent skips.
    ApplyComponents(*comps, path, restFrom);
    return true;
}

// Maps a canonical prefix under the temporary root: "\\srv\sh" becomes root/UNC/srv/sh and "C:"
// becomes root/C. The letter has already been upper-cased by Split, so each drive has one host
// folder.
std::string HostPrefix(const std::string &prefix) {
    if (prefix.size() >= 2 && prefix[0] == '\\') {
        std::vector<std::string> parts = SplitComponents(prefix.substr(2));
        return S().root + "/UNC/" + parts[0] + "/" + parts[1];
    }
    return S().root + "/" + prefix.substr(0, 1);
}

// Handles are keys of the files map, not descriptors. They count up from nextHandle and go back to
// kFirstFileHandle when the count reaches kFileHandleWrap.
int NewHandle(int fd) {
    int h = S().nextHandle++;
    if (S().nextHandle == kFileHandleWrap) S().nextHandle = kFirstFileHandle;
    S().files[h] = OpenFile{fd};
    return h;
}

// Gives -1 for a handle not in the map; every caller treats that as failure.
int FdOf(HFILE h) {
    auto it = S().files.find(h);
    return it == S().files.end() ? -1 : it->second.fd;
}

// Matching is by the exact canonical string ResolvePath produces, so any spelling that resolves to
// the same path is caught.
bool Forbidden(const std::string &canonical) { return S().forbidden.count(canonical) != 0; }

/* What FindFirstFileA tells of one host path: a symbolic link is a reparse
 * point (a folder too when it leads to one), never followed for the size. */
bool FindData(const std::string &hostPath, const std::string &name, WIN32_FIND_DATAA *data) {
    struct stat st;
    if (lstat(hostPath.c_str(), &st) != 0) return false;
    memset(data, 0, sizeof *data);
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        data->dwFileAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
        if (stat(hostPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            data->dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        data->nFileSizeLow = DWORD(st.st_size);
    }
    snprintf(data->cFileName, sizeof data->cFileName, "%s", name.c_str());
    return true;
}

// These three bits are the only attributes kept per path; SetFileAttributesA drops all others.
const DWORD kBlockingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// Compared with the caller's raw string length, not with the resolved path.
const size_t kLongestFilePath = 259, kLongestFolderPath = 247;

// A path with nothing stored has no attribute bits (0).
DWORD StoredAttributes(const std::string &canonical) {
    auto it = S().attributes.find(canonical);
    return it == S().attributes.end() ? 0 : it->second;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must lie in 1..12; SystemTimeToFileTime checks this before calling.
int DaysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeap(y)) ? 29 : days[m - 1];
}
/* Days from 1601-01-01 to y-m-d. */
long long DaysSince1601(int y, int m, int d) {
    // leapYears(y-1) minus leapYears(1600) counts the leap years from 1601 to y-1. Trace for
    // 1970-01-01: 365*369 = 134685; leap years 477 - 388 = 89; total 134774 days. Multiplied by
    // 86400 this gives 11644473600 seconds, which is EPOCH_1970_SECONDS.
    auto leapYears = [](long long n) { return n / 4 - n / 100 + n / 400; }; /* in years 1..n */
    long long days = 365LL * (y - 1601) + leapYears(y - 1) - leapYears(1600);
    for (int mm = 1; mm < m; mm++) days += DaysInMonth(y, mm);
    return days + d - 1;
}
// FILETIME counts in units of 100 ns, so ten million make a second.
const long long TICKS_PER_SECOND = 10000000LL;
const long long EPOCH_1970_SECONDS = 11644473600LL; /* 1601-01-01 to 1970-01-01 */

/* The emulated zone in force for the C library's local time while it
 * lives; the process's own TZ (which the tools the tests run inherit) is
 * given back after. */
struct ZoneScope {
    // had tells an unset TZ apart from an empty one, so the destructor can restore either state.
    // An empty emulated zone means "UTC0". tzset after each setenv is what makes localtime_r and
    // mktime see the change.
    bool had;
    std::string old;
    ZoneScope() {
        const char *tz = getenv("TZ");
        had = tz != 0;
        if (had) old = tz;
        setenv("TZ", S().timeZone.empty() ? "UTC0" : S().timeZone.c_str(), 1);
        tzset();
    }
    ~ZoneScope() {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

}  // namespace

const std::string &Root() { return S().root; }

// Clears root after removing the tree, so a second call, such as the one RootCleaner makes at
// exit, does nothing.
void Cleanup() {
    State &s = S();
    for (auto &f : s.files) close(f.second.fd);
    s.files.clear();
    if (!s.root.empty()) RemoveTree(s.root);
    s.root.clear();
}

// A file object with a negative fd holds no descriptor to close.
void CloseFiles() {
    State &s = S();
    for (auto &f : s.files) close(f.second.fd);
    s.files.clear();
    for (auto &f : s.fileObjects)
        if (f.second.fd >= 0) close(f.second.fd);
    s.fileObjects.clear();
}

// Each call throws away the previous root and makes a fresh one under TMPDIR, or /tmp when TMPDIR
// is unset or empty. mkdtemp rewrites the XXXXXX in place, hence the writable NUL-ended copy. Only
// drive C is created; other drives come from AddDrive. Nothing works without a root, so failure
// aborts.
void ResetFiles() {
    State &s = S();
    CloseFiles();
    if (!s.root.empty()) RemoveTree(s.root);
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/sfxhost.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        perror("host emulation: mkdtemp");
        abort();
    }
    s.root = buf.data();
    mkdir((s.root + "/C").c_str(), 0777);
}

// A null or empty path fails. The canonical form is "C:\a\b", with a trailing '\' only for a root
// ("C:\"), which is how callers recognise a root. Canonical and host paths are built together, so
// each alias lookup sees the parent resolved so far.
bool ResolvePath(const char *winPath, std::string *canonical, std::string *hostPath) {
    if (!winPath || !*winPath) return false;
    std::string prefix;
    std::vector<std::string> comps;
    if (!Split(winPath, &prefix, &comps)) return false;
    std::string canon = prefix, hp = HostPrefix(prefix);
    for (std::string &c : comps) {
        /* A short-name alias stands for its long name. */
        for (const auto &alias : S().shortNames)
            if (alias.first.size() > canon.size() && alias.first.compare(0, canon.size(), canon) == 0 &&
                alias.first[canon.size()] == '\\' && alias.first.find('\\', canon.size() + 1) == std::string::npos &&
                strcasecmp(alias.second.c_str(), c.c_str()) == 0)
                c = alias.first.substr(canon.size() + 1);
        // A short-name entry maps a long name's full canonical path to its short name. It applies
        // only when its parent is exactly canon so far and it lies one level deeper; the short
        // name is compared without case and replaced by the long name. Other components keep their
        // case, and host lookups are case-sensitive.
        canon += '\\';
        canon += c;
        hp += '/';
        hp += c;
    }
    if (comps.empty()) canon += "\\";
    if (canonical) *canonical = canon;
    if (hostPath) *hostPath = hp;
    return true;
}

// Gives an empty string when the path cannot be resolved; every caller tests for that.
std::string HostPath(const std::string &winPath) {
    std::string hp;
    return ResolvePath(winPath.c_str(), 0, &hp) ? hp : std::string();
}

// Creates each prefix after the root, so root/C/a/b makes root/C, root/C/a and root/C/a/b in turn.
// Errors such as EEXIST are ignored.
void MakeFolders(const std::string &winPath) {
    std::string hp = HostPath(winPath);
    if (hp.empty()) return;
    for (size_t i = S().root.size() + 1; i <= hp.size(); i++) {
        if (i == hp.size() || hp[i] == '/') mkdir(hp.substr(0, i).c_str(), 0777);
    }
}

void RemoveFiles(const std::string &winPath) {
    std::string hp = HostPath(winPath);
    if (!hp.empty()) RemoveTree(hp);
}

// Parent folders are made first. bs > 2 skips a parent that is a drive root ("C:\a" has its
// separator at 2). For "\\srv\sh\f" it creates root/UNC/srv/sh. Failing to open aborts.
void WriteFile(const std::string &winPath, const std::string &bytes) {
    std::string hp = HostPath(winPath);
    std::string canon;
    ResolvePath(winPath.c_str(), &canon, 0);
    size_t bs = LastSeparator(canon);
    if (bs != std::string::npos && bs > 2) MakeFolders(canon.substr(0, bs));
    FILE *f = fopen(hp.c_str(), "wb");
    if (!f) {
        perror(("host emulation: cannot write " + hp).c_str());
        abort();
    }
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A missing file and an empty one both give an empty string.
std::string ReadFile(const std::string &winPath) {
    std::string hp = HostPath(winPath), out;
    FILE *f = fopen(hp.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// lstat makes a link count even when its target is missing.
bool Exists(const std::string &winPath) {
    struct stat st;
    std::string hp = HostPath(winPath);
    return !hp.empty() && lstat(hp.c_str(), &st) == 0;
}

// stat follows links, so a link to a folder counts as a folder.
bool IsFolder(const std::string &winPath) {
    struct stat st;
    std::string hp = HostPath(winPath);
    return !hp.empty() && stat(hp.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// Names are sorted within each folder, and recursion enters only real folders, not links (lstat).
// Relative names use '/'.
void ListInto(const std::string &dir, const std::string &rel, std::vector<std::string> &out) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::string r = rel.empty() ? n : rel + "/" + n;
        out.push_back(r);
        struct stat st;
        if (lstat((dir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ListInto(dir + "/" + n, r, out);
    }
}
}  // namespace

// The final sort is by bytes over whole paths. Where ListInto gives C/a, C/a/x, C/a-b, the result
// is C/a, C/a-b, C/a/x, because '-' sorts before '/'.
std::vector<std::string> ListTree() {
    std::vector<std::string> out;
    ListInto(S().root, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

// rule is a TZ string for the C library. now is in seconds since 1970; LocalFileTimeToFileTime
// takes the zone's offset at that moment.
void SetTimeZone(const std::string &rule, long long now) {
    S().timeZone = rule;
    S().now = now;
}
void DropZoneCall(bool absent) { S().noZoneCall = absent; }

// Converted with gmtime_r, so the date is UTC and ignores the emulated zone. DOS packing puts
// years since 1980 in bits 9-15, the month in 5-8 and the day in 0-4; the hour goes in 11-15, the
// minute in 5-10 and halved seconds in 0-4. 2000-01-02 10:20:31 gives date 10274 and time 21135.
bool FileDosTime(const std::string &winPath, WORD *date, WORD *time) {
    struct stat st;
    std::string hp = HostPath(winPath);
    if (hp.empty() || stat(hp.c_str(), &st) != 0) return false;
    time_t t = st.st_mtime;
    struct tm tmv;
    gmtime_r(&t, &tmv);
    *date = WORD(((tmv.tm_year + 1900 - 1980) << 9) | ((tmv.tm_mon + 1) << 5) | tmv.tm_mday);
    *time = WORD((tmv.tm_hour << 11) | (tmv.tm_min << 5) | (tmv.tm_sec / 2));
    return true;
}

// Creates the drive's host folder, so resolving and GetDriveTypeA find it, then records the type.
void AddDrive(char letter, UINT type) {
    letter = Upper(letter);
    mkdir((S().root + "/" + std::string(1, letter)).c_str(), 0777);
    SetDriveType(letter, type);
}

// A stored type overrides GetDriveTypeA's folder-existence answer.
void SetDriveType(char letter, UINT type) {
    Drive &d = S().drives[Upper(letter)];
    d.typeSet = true;
    d.type = type;
}

void SetVolumeLabel(char letter, const std::string &label) {
    Drive &d = S().drives[Upper(letter)];
    d.labelSet = true;
    d.label = label;
}

void FailVolume(char letter, bool fail) { S().drives[Upper(letter)].volumeFails = fail; }

// A negative bytesLeft means no limit. hardError picks between failing a write that does not fit
// and writing only what is left.
void SetDiskFull(long long bytesLeft, bool hardError) {
    S().diskLeft = bytesLeft;
    S().diskHardError = hardError;
}

// Recorded canonically; _lcreat, CreateDirectoryA and DeleteFileA each consult it.
void ForbidCreate(const std::string &winPath) {
    std::string canon;
    if (ResolvePath(winPath.c_str(), &canon, 0)) S().forbidden.insert(canon);
}

// Counts only handles from _lopen and _lcreat, not find handles or file objects.
int OpenHandles() { return int(S().files.size()); }

// hostTarget is used as a host path as given; it is not resolved as a Windows path.
void MakeLink(const std::string &winPath, const std::string &hostTarget) {
    std::string hp = HostPath(winPath);
    if (hp.empty() || symlink(hostTarget.c_str(), hp.c_str()) != 0) {
        perror(("host emulation: cannot link " + hp).c_str());
        abort();
    }
}

// Goes through the emulated call, so it needs an existing path and aborts otherwise.
void SetFileAttributes(const std::string &winPath, DWORD attributes) {
    if (!SetFileAttributesA(winPath.c_str(), attributes)) {
        fprintf(stderr, "host emulation: no file %s\n", winPath.c_str());
        abort();
    }
}

FileCallCounts FileCalls() { return S().fileCalls; }

}  // namespace host

using namespace host;

extern "C" {

// Only the low two bits of mode pick the access, and the file must already exist. A folder can be
// opened on the host, so it is refused after fstat. ResolvePath runs first, so a null path fails
// before strlen. Only successful opens are counted.
HFILE _lopen(LPCSTR path, int mode) {
    std::string hp;
    if (!ResolvePath(path, 0, &hp) || strlen(path) > kLongestFilePath) return HFILE_ERROR;
    int flags = (mode & 3) == OF_WRITE ? O_WRONLY : (mode & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
    int fd = open(hp.c_str(), flags);
    if (fd < 0) return HFILE_ERROR;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return HFILE_ERROR;
    }
    S().fileCalls.opens++;
    return NewHandle(fd);
}

// attribute is not used. Existing contents are truncated. The blocking check comes before open, so
// a refused create leaves the file untouched. Stored attributes are erased after success, so the
// new file starts with none.
HFILE _lcreat(LPCSTR path, int attribute) {
    std::string canon, hp;
    if (!ResolvePath(path, &canon, &hp) || Forbidden(canon) || strlen(path) > kLongestFilePath) return HFILE_ERROR;
    /* Creating over a read-only, hidden or system file is refused. */
    if (StoredAttributes(canon) & kBlockingAttributes) return HFILE_ERROR;
    int fd = open(hp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return HFILE_ERROR;
    S().attributes.erase(canon);
    S().fileCalls.opens++;
    return NewHandle(fd);
}

// Loops until count bytes are read or end of file, so a short result means end of file. The call
// is counted even for an unknown handle.
UINT _lread(HFILE file, LPVOID buffer, UINT count) {
    S().fileCalls.reads++;
    int fd = FdOf(file);
    if (fd < 0) return (UINT)HFILE_ERROR;
    UINT done = 0;
    while (done < count) {
        ssize_t n = read(fd, (char *)buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return (UINT)HFILE_ERROR;
        }
        if (n == 0) break;
        done += UINT(n);
    }
    return done;
}

// Against a budget of 100 bytes, a write of 150 fails outright when hard, or writes 100 and leaves
// 0 when soft; after that, soft writes return 0. The budget is taken before writing, so a write
// that fails still uses it up.
UINT _lwrite(HFILE file, LPCSTR buffer, UINT count) {
    S().fileCalls.writes++;
    int fd = FdOf(file);
    if (fd < 0) return (UINT)HFILE_ERROR;
    if (count == 0) {
        /* A zero-length write sets the end of the file at the position. */
        off_t pos = lseek(fd, 0, SEEK_CUR);
        if (pos < 0 || ftruncate(fd, pos) != 0) return (UINT)HFILE_ERROR;
        return 0;
    }
    UINT allowed = count;
    State &s = S();
    if (s.diskLeft >= 0) {
        if ((long long)count > s.diskLeft) {
            if (s.diskHardError) return (UINT)HFILE_ERROR;
            allowed = UINT(s.diskLeft);
        }
        s.diskLeft -= allowed;
    }
    UINT done = 0;
    while (done < allowed) {
        ssize_t n = write(fd, buffer + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return (UINT)HFILE_ERROR;
        }
        done += UINT(n);
    }
    return done;
}

// Any origin other than FILE_CURRENT or FILE_END is taken as the start. For FILE_CURRENT the old
// position is r - offset: at 10, an offset of 0x7FFFFFF8 reaches 0x80000002 and goes back to 10. A
// LONG offset from the start cannot pass the limit. A negative target makes lseek fail and leaves
// the position unchanged.
LONG _llseek(HFILE file, LONG offset, int origin) {
    S().fileCalls.seeks++;
    int fd = FdOf(file);
    if (fd < 0) return HFILE_ERROR;
    int whence = origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : SEEK_SET;
    /* One system call per seek, as on Windows: the position before is
     * asked for only where a refused move must go back to it. */
    off_t before = whence == SEEK_END ? lseek(fd, 0, SEEK_CUR) : 0;
    off_t r = lseek(fd, offset, whence);
    if (r < 0) return HFILE_ERROR;
    if (r > 0x7FFFFFFF) {
        /* A position the 32-bit result cannot show: refused, nothing moves. */
        lseek(fd, whence == SEEK_CUR ? r - offset : before, SEEK_SET);
        return HFILE_ERROR;
    }
    return LONG(r);
}

// The HANDLE is used as an HFILE, so it shares the handle table. With distanceHigh the two words
// form one signed 64-bit move: high -1 and low 0xFFFFFFF0 give -16. Without it, the LONG is
// sign-extended. Only the 32-bit form is range-checked. The low word is returned and the high word
// is written back.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG *distanceHigh, DWORD method) {
    S().fileCalls.seeks++;
    int fd = FdOf(HFILE((intptr_t)file));
    if (fd < 0) return INVALID_SET_FILE_POINTER;
    long long move = distanceHigh ? (long long)(((unsigned long long)(DWORD)*distanceHigh << 32) | (DWORD)distance)
                                  : (long long)distance;
    int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
    /* One system call per seek, as on Windows (see _llseek). */
    off_t before = !distanceHigh && whence == SEEK_END ? lseek(fd, 0, SEEK_CUR) : 0;
    off_t r = lseek(fd, off_t(move), whence);
    if (r < 0) return INVALID_SET_FILE_POINTER;
    if (!distanceHigh && r > 0xFFFFFFFFLL) {
        /* a position 32 bits cannot show (never from FILE_BEGIN, whose
         * distance is then 32 bits) */
        lseek(fd, whence == SEEK_CUR ? r - off_t(move) : before, SEEK_SET);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = LONG(r >> 32);
    return DWORD(r);
}

// An unknown handle fails; success answers 0.
HFILE _lclose(HFILE file) {
    auto it = S().files.find(file);
    if (it == S().files.end()) return HFILE_ERROR;
    close(it->second.fd);
    S().files.erase(it);
    return 0;
}

}  // extern "C"

/* FindFirstFileA before AnsiView: the host's own names. */
HANDLE host::FindFirstRaw(LPCSTR path, LPWIN32_FIND_DATAA data) {
    std::string canon, hp;
    if (!path || !*path) return INVALID_HANDLE_VALUE;
    size_t pathLength = strlen(path);
    char last = path[pathLength - 1];
    if (LastSeparator(path) == pathLength - 1) return INVALID_HANDLE_VALUE; /* a folder's name */
    /* "folder\*": every entry of the folder, "." and ".." first as
     * Windows gives them for a folder that is not a drive's root. */
    if (pathLength >= 2 && last == '*' && (path[pathLength - 2] == '\\' || path[pathLength - 2] == '/')) {
        std::string folder(path, pathLength - 2);
        if (!ResolvePath(folder.c_str(), &canon, &hp)) return INVALID_HANDLE_VALUE;
        DIR *d = opendir(hp.c_str());
        if (!d) {
            S().lastError = ERROR_PATH_NOT_FOUND;
            return INVALID_HANDLE_VALUE;
        }
        std::vector<std::string> names;
        while (struct dirent *e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        std::vector<WIN32_FIND_DATAA> entries;
        for (const std::string &n : names) {
            WIN32_FIND_DATAA found;
            if (FindData(hp + "/" + n, n, &found)) entries.push_back(found);
        }
        if (canon.back() == '\\') /* a root has no "." and ".." */
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [](const WIN32_FIND_DATAA &f) {
                                             return !strcmp(f.cFileName, ".") || !strcmp(f.cFileName, "..");
                                         }),
                          entries.end());
        if (entries.empty()) {
            S().lastError = ERROR_FILE_NOT_FOUND;
            return INVALID_HANDLE_VALUE;
        }
        *data = entries.front();
        entries.erase(entries.begin());
        uintptr_t handle = S().nextGdi++;
        S().finds[handle] = entries;
        return (HANDLE)handle;
    }
    if (!ResolvePath(path, &canon, &hp)) return INVALID_HANDLE_VALUE;
    // A canonical path ending in '\' is a drive or share root, which has no entry of its own.
    if (!canon.empty() && LastSeparator(canon) == canon.size() - 1) return INVALID_HANDLE_VALUE; /* a root */
    // The reported name is the last host component: the long name after alias resolution, not the
    // caller's spelling.
    size_t slash = hp.rfind('/');
    if (!FindData(hp, hp.substr(slash + 1), data)) {
        S().lastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    // Folders and links never carry stored bits here.
    if (!(data->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        data->dwFileAttributes |= StoredAttributes(canon);
    // Find handles come from the nextGdi counter, not the file-handle counter. A single-name
    // search keeps an empty list, so FindNextFileA reports no more at once.
    uintptr_t handle = S().nextGdi++;
    S().finds[handle] = {};
    return (HANDLE)handle;
}

extern "C" {

// AnsiView runs only on success, over the host names FindFirstRaw returned.
HANDLE FindFirstFileA(LPCSTR path, LPWIN32_FIND_DATAA data) {
    HANDLE find = FindFirstRaw(path, data);
    if (find != INVALID_HANDLE_VALUE) AnsiView(data);
    return find;
}

// An unknown handle and an exhausted one fail alike. The emptied list stays until FindClose.
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
    auto it = S().finds.find((uintptr_t)find);
    if (it == S().finds.end() || it->second.empty()) {
        S().lastError = 18; /* ERROR_NO_MORE_FILES */
        return FALSE;
    }
    *data = it->second.front();
    AnsiView(data);
    it->second.erase(it->second.begin());
    return TRUE;
}

// Any handle other than 0 or INVALID_HANDLE_VALUE gives TRUE, known or not.
BOOL FindClose(HANDLE find) {
    if (find == INVALID_HANDLE_VALUE || find == 0) return FALSE;
    S().finds.erase((uintptr_t)find);
    return TRUE;
}

// stat follows links. A folder reports only DIRECTORY, never stored bits; a file always has
// ARCHIVE plus whatever is stored.
DWORD GetFileAttributesA(LPCSTR path) {
    std::string canon, hp;
    struct stat st;
    if (!path || !ResolvePath(path, &canon, &hp) || stat(hp.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return StoredAttributes(canon) | FILE_ATTRIBUTE_ARCHIVE;
}

// Only the blocking bits are kept: READONLY|ARCHIVE stores READONLY, and a value with none of them
// erases the entry. Folders are accepted too, since stat only requires the path to exist.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
    std::string canon, hp;
    struct stat st;
    if (!path || !ResolvePath(path, &canon, &hp) || stat(hp.c_str(), &st) != 0) return FALSE;
    if (attributes & kBlockingAttributes)
        S().attributes[canon] = attributes & kBlockingAttributes;
    else
        S().attributes.erase(canon);
    return TRUE;
}

// ResolvePath rejects a null path before strlen runs. Resolve failure, a forbidden path and a path
// longer than the folder limit all give ERROR_ACCESS_DENIED.
BOOL CreateDirectoryA(LPCSTR path, void *security) {
    std::string canon, hp;
    if (!ResolvePath(path, &canon, &hp) || Forbidden(canon) || strlen(path) > kLongestFolderPath) {
        S().lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    if (LastSeparator(canon) == canon.size() - 1) { /* a root exists already */
        S().lastError = ERROR_ALREADY_EXISTS;
        return FALSE;
    }
    // A missing parent (ENOENT) becomes ERROR_PATH_NOT_FOUND; an existing name becomes
    // ERROR_ALREADY_EXISTS.
    if (mkdir(hp.c_str(), 0777) == 0) return TRUE;
    S().lastError = errno == EEXIST   ? ERROR_ALREADY_EXISTS
                    : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                      : ERROR_ACCESS_DENIED;
    return FALSE;
}

/* What a removal call names, as it is (a link not followed), or false with
 * ERROR_FILE_NOT_FOUND; the call is recorded with the canonical path. */
static bool FindToRemove(const char *call, LPCSTR path, std::string *canon, std::string *hp, struct stat *st) {
    if (!ResolvePath(path, canon, hp) || lstat(hp->c_str(), st) != 0) {
        S().lastError = ERROR_FILE_NOT_FOUND;
        return false;
    }
    Record(call, 0, 0, 0, 0, 0, *canon);
    return true;
}

// True only for a link whose target is a folder right now; a dangling link gives false.
static bool LinkToFolder(const std::string &hp, const struct stat &st) {
    struct stat target;
    return S_ISLNK(st.st_mode) && stat(hp.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

/* A link to a folder goes as the link, as Windows removes a junction. */
BOOL RemoveDirectoryA(LPCSTR path) {
    std::string canon, hp;
    struct stat st;
    if (!FindToRemove("RemoveDirectoryA", path, &canon, &hp, &st)) return FALSE;
    if (S_ISLNK(st.st_mode)) {
        if (!LinkToFolder(hp, st) || unlink(hp.c_str()) != 0) {
            S().lastError = ERROR_ACCESS_DENIED;
            return FALSE;
        }
        return TRUE;
    }
    if (!S_ISDIR(st.st_mode)) {
        S().lastError = ERROR_DIRECTORY;
        return FALSE;
    }
    if (rmdir(hp.c_str()) == 0) return TRUE;
    S().lastError = errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ERROR_ACCESS_DENIED;
    return FALSE;
}

/* As Windows, a read-only file is refused until its attribute goes. */
BOOL DeleteFileA(LPCSTR path) {
    std::string canon, hp;
    struct stat st;
    if (!FindToRemove("DeleteFileA", path, &canon, &hp, &st)) return FALSE;
    BeforeDelete();
    bool folder = S_ISDIR(st.st_mode) || LinkToFolder(hp, st);
    if (folder || Forbidden(canon) || (StoredAttributes(canon) & FILE_ATTRIBUTE_READONLY) || HeldByGrandchild(canon) ||
        unlink(hp.c_str()) != 0) {
        S().lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    return TRUE;
}

DWORD GetLastError(void) { return S().lastError; }
void SetLastError(DWORD error) { S().lastError = error; }

// A null root means the current folder. A share is DRIVE_REMOTE when its host folder exists.
// Drives are keyed by upper-case letter, matching the canonical form. Without a stored type, a
// drive is FIXED when its root/X folder exists.
UINT GetDriveTypeA(LPCSTR root) {
    std::string canon, hp;
    if (!root) root = S().currentDir.c_str();
    if (!ResolvePath(root, &canon, &hp)) return DRIVE_NO_ROOT_DIR;
    struct stat st;
    if (canon[0] == '\\') {
        return stat(hp.c_str(), &st) == 0 ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
    }
    auto it = S().drives.find(canon[0]);
    if (it != S().drives.end() && it->second.typeSet) return it->second.type;
    std::string drive = S().root + "/" + canon.substr(0, 1);
    return (stat(drive.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

// volumeFails is checked first. A stored label skips the existence check; otherwise the label is
// empty and the drive's folder must exist. The label buffer must hold the text and its NUL, or the
// whole call fails. fsName is cut to fsNameSize.
BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                           LPDWORD fsFlags, LPSTR fsName, DWORD fsNameSize) {
    std::string canon;
    if (!root) root = S().currentDir.c_str();
    if (!ResolvePath(root, &canon, 0)) return FALSE;
    std::string text;
    auto it = S().drives.find(canon[0]);
    if (it != S().drives.end() && it->second.volumeFails) return FALSE;
    if (it != S().drives.end() && it->second.labelSet) {
        text = it->second.label;
    } else {
        struct stat st;
        std::string drive = HostPath(canon.substr(0, 2) + "\\");
        if (stat(drive.c_str(), &st) != 0) return FALSE;
    }
    if (label && labelSize) {
        if (text.size() + 1 > labelSize) return FALSE;
        memcpy(label, text.c_str(), text.size() + 1);
    }
    if (serial) *serial = kVolumeSerial;
    if (maxComponent) *maxComponent = 255;
    if (fsFlags) *fsFlags = 0;
    if (fsName && fsNameSize) snprintf(fsName, fsNameSize, "FAT");
    return TRUE;
}

// A null buffer, or one too small, gets the size needed with the NUL; success gives the length
// without it. For "C:\", size 3 answers 4 and size 4 answers 3.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    const std::string &cd = S().currentDir;
    if (!buffer || size < cd.size() + 1) return DWORD(cd.size() + 1);
    memcpy(buffer, cd.c_str(), cd.size() + 1);
    return DWORD(cd.size());
}

// The path is resolved against the old current folder, and the canonical form is stored, which
// CurrentParts relies on. stat follows links, so a link to a folder is accepted.
BOOL SetCurrentDirectoryA(LPCSTR path) {
    std::string canon, hp;
    if (!ResolvePath(path, &canon, &hp)) return FALSE;
    struct stat st;
    if (stat(hp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FALSE;
    S().currentDir = canon;
    return TRUE;
}

// wDayOfWeek is not checked. 1601-01-02 00:00:00.500 gives 86400 s, which is 864000000000 ticks,
// plus 5000000 ticks for the milliseconds.
BOOL SystemTimeToFileTime(const SYSTEMTIME *st, LPFILETIME ft) {
    int year = st->wYear, month = st->wMonth, day = st->wDay;
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return FALSE;
    if (st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) return FALSE;
    long long seconds = DaysSince1601(year, month, day) * 86400LL + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
    unsigned long long ticks = (unsigned long long)seconds * TICKS_PER_SECOND + st->wMilliseconds * 10000ULL;
    ft->dwLowDateTime = DWORD(ticks);
    ft->dwHighDateTime = DWORD(ticks >> 32);
    return TRUE;
}

/* Today's offset: the one in force at the emulation's "now". */
BOOL LocalFileTimeToFileTime(const FILETIME *local, LPFILETIME utc) {
    if (S().timeZone.empty()) { /* UTC: no offset, and no switch of the C library's zone per file */
        *utc = *local;
        return TRUE;
    }
    ZoneScope zone;
    time_t now = time_t(S().now);
    struct tm tmv;
    localtime_r(&now, &tmv);
    long long ticks = (long long)(((unsigned long long)local->dwHighDateTime << 32) | local->dwLowDateTime);
    ticks -= (long long)tmv.tm_gmtoff * TICKS_PER_SECOND;
    utc->dwLowDateTime = DWORD(ticks);
    utc->dwHighDateTime = DWORD((unsigned long long)ticks >> 32);
    return TRUE;
}

/* The offset of the given local time's own date.  Like Windows, a local
 * time that names no real moment is refused. */
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION *zoneInfo, const SYSTEMTIME *local, LPSYSTEMTIME utc) {
    FILETIME check;
    if (zoneInfo || !SystemTimeToFileTime(local, &check)) return FALSE;
    if (S().timeZone.empty()) { /* UTC: the local time is the answer (1601-01-01 was a Monday) */
        *utc = *local;
        // Sunday is 0. 1970-01-01 gives 134774 + 1 = 134775, which leaves 4 when divided by 7:
        // Thursday.
        utc->wDayOfWeek = WORD((DaysSince1601(local->wYear, local->wMonth, local->wDay) + 1) % 7);
        return TRUE;
    }
    ZoneScope zone;
    struct tm tmv = {};
    tmv.tm_year = local->wYear - 1900;
    tmv.tm_mon = local->wMonth - 1;
    tmv.tm_mday = local->wDay;
    tmv.tm_hour = local->wHour;
    tmv.tm_min = local->wMinute;
    tmv.tm_sec = local->wSecond;
    tmv.tm_isdst = -1; /* the zone's rule for that date decides */
    // mktime reads the broken-down time in the emulated zone; gmtime_r then splits the same moment
    // as UTC.
    time_t t = mktime(&tmv);
    struct tm out;
    gmtime_r(&t, &out);
    utc->wYear = WORD(out.tm_year + 1900);
    utc->wMonth = WORD(out.tm_mon + 1);
    utc->wDayOfWeek = WORD(out.tm_wday);
    utc->wDay = WORD(out.tm_mday);
    utc->wHour = WORD(out.tm_hour);
    utc->wMinute = WORD(out.tm_min);
    utc->wSecond = WORD(out.tm_sec);
    utc->wMilliseconds = local->wMilliseconds;
    return TRUE;
}

// created is not used; only access and modification times are set. A null time is left as it is
// through UTIME_OMIT. Ticks are moved from 1601 to 1970: a value of EPOCH_1970_SECONDS seconds
// plus 15 ticks becomes 0 s and 1500 ns.
BOOL SetFileTime(HANDLE file, const FILETIME *created, const FILETIME *accessed, const FILETIME *written) {
    int fd = FdOf(HFILE((intptr_t)file));
    if (fd < 0) return FALSE;
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    const FILETIME *src[2] = {accessed, written};
    for (int i = 0; i < 2; i++) {
        if (!src[i]) continue;
        unsigned long long ticks = ((unsigned long long)src[i]->dwHighDateTime << 32) | src[i]->dwLowDateTime;
        long long secs = (long long)(ticks / TICKS_PER_SECOND) - EPOCH_1970_SECONDS;
        times[i].tv_sec = time_t(secs);
        times[i].tv_nsec = long((ticks % TICKS_PER_SECOND) * 100);
    }
    return futimens(fd, times) == 0;
}

}  // extern "C"
