/*
 * fuzz_walk.cpp -- the archive walk over arbitrary archive bytes.
 *
 * Each input is the archive of a fresh program file on the host platform
 * (stub bytes, then the input), extracted by RunExtraction into C:\OUT with
 * every existing file replaced and no password.  Message boxes take their
 * default answers.  Whatever the input, nothing may be created outside the
 * unzip-to folder: besides C:\OUT and its contents, the root must hold only
 * what was there before (another drive and a network share are provided as
 * places an escape could land).  Writes are capped so that a stream that
 * unpacks to very much ends early as a full disk.
 *
 * Speed: the host emulation is reset once for every input, at its end: that
 * frees every block of the input (an input that ends with more blocks than
 * it freed is run a second time by the fuzzer's leak check) and leaves a
 * fresh heap and settings for the next.  What start-up computes the same way
 * every time is done once: the CRC table and record signatures (kept across
 * a reset) and the unpacked resources (copied into a fresh block, as
 * UnpackResources leaves them, with memcpy: the program's byte loop is slow
 * under the coverage instrumentation).  The file tree is made once too; the
 * program file is written again for each input, with one open and two
 * writes.  The escape check lists only the folders outside C:\OUT, whose
 * every entry must be a kept path or C:\OUT itself: as strict as listing
 * the whole tree (whatever is under C:\OUT is allowed), without entering
 * what the input extracted.  Every kept path must still be there after the
 * input, and the program file keep its size.
 *
 * Figures (bench/fuzz_rate.sh, 30 s, alternating with the build before; the
 * machine is shared, so the load is given): before, 2517, 2595 and 3188
 * inputs/s (load 1.9) and 2500, 1865, 1554 (load 2.2 to 3.0); after, 4553,
 * 4799, 5031 (load 1.9) and 4180, 3257, 3422 (load 2.2 to 3.0).  By step,
 * in CPU time over a fixed 30,000 inputs from the seeds (-seed=1):
 * - Listing the whole tree (ListTree: a string and a set lookup for every
 *   path, C:\OUT's contents included) took 8% of the samples, removing
 *   C:\OUT 3%, the second reset 3%, writing the program file through
 *   WriteFile and remaking the folders 3% (perf; about 300 of 600 blocks
 *   allocated per input).  The narrower check, one reset and the tree made
 *   once: 2,140 to 2,780 inputs/s of CPU, now 3,280 to 3,740.
 * - C:\OUT removed by the harness over one reused path string (no string
 *   per entry), and the check's and removal's branches kept out of the
 *   coverage (their strcmp calls went through the fuzzer's hook): +5%.
 * - Folders read with getdents64 into a buffer in the reader, not opendir:
 *   opendir takes a 32 KiB block, which AddressSanitizer fills in part and
 *   then holds in its quarantine: +10%.
 * Tried and dropped: a shorter allocation stack (ASan's malloc_context_size)
 * raised the rate by about 7% with 5 frames rather than 30 before the steps
 * above (10 frames: within the noise) and by nothing to measure after them,
 * while it cuts short the allocation and free stacks of every report.  The fuzzer's malloc and free
 * hooks (an atomic count of every allocation, 3% to 6% of the samples) are
 * there for the leak check and go only with it (-detect_leaks=0), so they
 * stay.  What is left is mostly the fuzzer's own work on the coverage of
 * each input, the program's walk and the emulation's file calls it makes.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cipher/crc32.h"
#include "extract/archive_walk.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "extract/record_signatures.h"
#include "inflate/inflate.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/bytes.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "startup/work_buffers.h"

static const size_t kStubBytes = 64;
static const char kProgramFile[] = "C:\\SFX\\SETUP.EXE";
static const char kUnzipFolderPath[] = "C:\\OUT";

/* What the tree outside C:\OUT holds before every input, as host paths
 * relative to the root (the program file and the places an escape could
 * land); C:\OUT itself may hold anything. */
static const char *const kKept[] = {"C", "C/SFX", "C/SFX/SETUP.EXE", "D", "UNC", "UNC/srv", "UNC/srv/share"};
static const size_t kKeptCount = sizeof kKept / sizeof kKept[0];
static const char kUnzipFolder[] = "C/OUT";

/* The check and the clean-up below are the harness's own bookkeeping: kept
 * out of the coverage (their branches lead the fuzzer nowhere) and compared
 * by hand rather than with strcmp, whose every call the fuzzer hooks. */
#define NOT_COUNTED __attribute__((no_sanitize("coverage")))

NOT_COUNTED static bool SameText(const char *a, const char *b) {
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

NOT_COUNTED static bool IsDotEntry(const char *name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

NOT_COUNTED static bool IsKept(const char *rel) {
    for (size_t i = 0; i < kKeptCount; i++)
        if (SameText(rel, kKept[i])) return true;
    return false;
}

/* The entries of a host folder but "." and "..", read with getdents64 into
 * a buffer of the reader's own: opendir allocates 32 KiB for each folder,
 * which AddressSanitizer partly fills and then keeps in its quarantine. */
class FolderReader {
public:
    NOT_COUNTED explicit FolderReader(const std::string &path)
        : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    NOT_COUNTED ~FolderReader() {
        if (fd_ >= 0) close(fd_);
    }
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;
    /* The next entry, or null at the end (a folder that cannot be opened
     * has none). */
    NOT_COUNTED const struct dirent64 *Next() {
        for (;;) {
            if (at_ >= end_) {
                ssize_t n = fd_ < 0 ? 0 : getdents64(fd_, buffer_, sizeof buffer_);
                if (n < 0) {
                    perror("cannot read a folder of the tree");
                    abort();
                }
                if (n == 0) return 0;
                at_ = 0;
                end_ = size_t(n);
            }
            const struct dirent64 *e = (const struct dirent64 *)(buffer_ + at_);
            at_ += e->d_reclen;
            if (!IsDotEntry(e->d_name)) return e;
        }
    }

private:
    int fd_;
    size_t at_ = 0, end_ = 0;
    alignas(struct dirent64) char buffer_[2048];
};

/* Whether the entry read from a folder is a folder itself (a link is not). */
NOT_COUNTED static bool IsFolderEntry(const std::string &path, const struct dirent64 *e) {
    if (e->d_type != DT_UNKNOWN) return e->d_type == DT_DIR;
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* Everything in the host folder `path` (rootLength: the root's part of it)
 * must be a kept path or the unzip-to folder, which is not entered: what is
 * under it is allowed.  Every kept folder is entered, so nothing new at any
 * depth outside C:\OUT goes unseen.  Returns how many kept paths it found. */
NOT_COUNTED static size_t CheckOutside(std::string &path, size_t rootLength) {
    FolderReader folder(path);
    size_t kept = 0, length = path.size();
    while (const struct dirent64 *e = folder.Next()) {
        path.resize(length);
        path += '/';
        path += e->d_name;
        const char *rel = path.c_str() + rootLength + 1;
        if (SameText(rel, kUnzipFolder)) continue;
        if (!IsKept(rel)) {
            fprintf(stderr, "created outside the unzip-to folder: %s\n", rel);
            abort();
        }
        kept++;
        if (IsFolderEntry(path, e)) kept += CheckOutside(path, rootLength);
    }
    path.resize(length);
    return kept;
}

/* Removes the host folder `path` and everything in it: the files and
 * folders the program made (it makes no links).  What cannot go would be
 * there for the next input, so that stops the run. */
NOT_COUNTED static void RemoveFolder(std::string &path) {
    {
        FolderReader folder(path);
        size_t length = path.size();
        while (const struct dirent64 *e = folder.Next()) {
            path.resize(length);
            path += '/';
            path += e->d_name;
            if (IsFolderEntry(path, e))
                RemoveFolder(path);
            else if (unlink(path.c_str()) != 0)
                break;
        }
        path.resize(length);
    }
    if (rmdir(path.c_str()) != 0 && errno != ENOENT) {
        perror(("cannot remove " + path).c_str());
        abort();
    }
}

/* The folders besides C: (the root with C is made by the first reset);
 * made once, before the first input. */
static void MakeTree() {
    host::AddDrive('D');
    host::MakeFolders("\\\\srv\\share");
    host::MakeFolders("C:\\SFX");
}

/* The program file: the stub's bytes, then the input. */
static void WriteProgramFile(const std::string &hostPath, const uint8_t *data, size_t size) {
    static const std::string stub(kStubBytes, 'S');
    int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    bool ok = fd >= 0 && write(fd, stub.data(), stub.size()) == (ssize_t)stub.size() &&
              (size == 0 || write(fd, data, size) == (ssize_t)size);
    if (fd < 0 || close(fd) != 0 || !ok) {
        perror(("cannot write " + hostPath).c_str());
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<BYTE> resources;
    static std::string programPath, unzipPath, walkPath;
    if (programPath.empty()) {
        host::ResetKeepingFiles(); /* a fresh root; later inputs start from the reset at the end */
        programPath = host::HostPath(kProgramFile);
        unzipPath = host::HostPath(kUnzipFolderPath);
        MakeTree();
    }
    host::SetDriveType('D', DRIVE_FIXED);
    /* a few windows: every path of the output stage, without the time of
     * very long outputs */
    host::SetDiskFull(256 << 10);
    AllocIoBuffers();
    inflateState.window = (BYTE *)LocalAlloc(LPTR, WINDOW_BUFFER_SIZE);
    if (resources.empty()) {
        BuildCrcTable();
        BuildRecordSignatures();
        UnpackResources();
        resources.assign(resourceStore, resourceStore + RESOURCE_STORE_SIZE);
    } else {
        resourceStore = (BYTE *)GlobalAlloc(GMEM_FIXED, RESOURCE_STORE_SIZE);
        memcpy(resourceStore, resources.data(), RESOURCE_STORE_SIZE);
    }
    sfx.messageBuffer = (char *)LocalAlloc(LPTR, MESSAGE_BUFFER_SIZE);
    sfx.mainWindow = host::CreateMainWindow();
    sfx.waitCursor = LoadCursorA(0, IDC_WAIT);
    sfx.arrowCursor = LoadCursorA(0, IDC_ARROW);
    CopyText(sfx.unzipFolder, kUnzipFolderPath, PATH_BUFFER_SIZE);
    CopyText(sfx.selfPath, kProgramFile, PATH_BUFFER_SIZE);
    sfx.overwriteAll = 1;
    sfxConfig.archiveStart = kStubBytes;
    sfxConfig.totalSize = 1 << 20;
    WriteProgramFile(programPath, data, size);
    OpenSelf();

    RunExtraction();
    FreeWorkBuffers();

    walkPath = host::Root();
    /* Nothing outside C:\OUT may go or change either: every kept path is
     * still there, and the program file has the size it was written with. */
    struct stat programStat;
    if (CheckOutside(walkPath, walkPath.size()) != kKeptCount || stat(programPath.c_str(), &programStat) != 0 ||
        (size_t)programStat.st_size != kStubBytes + size) {
        fprintf(stderr, "a path outside the unzip-to folder went or changed\n");
        abort();
    }
    RemoveFolder(unzipPath);
    /* Every block of this input goes now, which also leaves the emulation
     * fresh for the next input: an input that ends with more blocks than it
     * freed is run again by the fuzzer's leak check. */
    host::ResetKeepingFiles();
    return 0;
}
