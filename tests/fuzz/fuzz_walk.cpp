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
 * Speed: the host emulation is reset for every input (a fresh heap and
 * settings), at its start and again at its end (an input that ends with
 * more blocks than it freed is run a second time by the fuzzer's leak
 * check).  What start-up computes the same way every time is done once: the
 * CRC table and record signatures (kept across a reset) and the unpacked
 * resources (copied into a fresh block, as UnpackResources leaves them,
 * with memcpy: the program's byte loop is slow under the coverage
 * instrumentation).  The file tree is made once too: after the check below
 * it holds what it held before plus C:\OUT, which goes; the program file is
 * written again for each input.  Unpacking the resources for every input
 * took a tenth of the run; the byte-loop copy and a fresh tree (removed and
 * made again) about a fifth more (perf).  What is left is mostly the
 * fuzzer's own work on the coverage of each input (two thirds of the run).
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cipher/crc32.h"
#include "extract/archive_walk.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "extract/zip_format.h"
#include "inflate/inflate.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/bytes.h"
#include "startup/sfx_config.h"
#include "base/sfx_state.h"
#include "startup/startup.h"

static const size_t kStubBytes = 64;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<BYTE> resources;
    host::ResetKeepingFiles(); /* a fresh root the first time */
    host::AddDrive('D');
    host::MakeFolders("\\\\srv\\share");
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
    CopyText(sfx.unzipFolder, "C:\\OUT", PATH_BUFFER_SIZE);
    CopyText(sfx.selfPath, "C:\\SFX\\SETUP.EXE", PATH_BUFFER_SIZE);
    sfx.overwriteAll = 1;
    sfxConfig.archiveStart = kStubBytes;
    sfxConfig.totalSize = 1 << 20;
    host::WriteFile(sfx.selfPath, std::string(kStubBytes, 'S') + std::string((const char *)data, size));
    OpenSelf();

    RunExtraction();
    FreeWorkBuffers();

    static const std::set<std::string> before = {"C",   "C/SFX",   "C/SFX/SETUP.EXE", "D",
                                                 "UNC", "UNC/srv", "UNC/srv/share"};
    for (const std::string &p : host::ListTree()) {
        if (before.count(p) || p == "C/OUT" || p.compare(0, 6, "C/OUT/") == 0) continue;
        fprintf(stderr, "created outside the unzip-to folder: %s\n", p.c_str());
        abort();
    }
    host::RemoveFiles("C:\\OUT");
    /* Every block of this input goes now rather than with the next input's
     * reset: an input that ends with more blocks than it freed is run again
     * by the fuzzer's leak check. */
    host::ResetKeepingFiles();
    return 0;
}
