/*
 * host_fixture.cpp -- see host_fixture.h.
 */
#include "support/host_fixture.h"

#include <cstring>

#include "cipher/crc32.h"
#include "extract/archive_walk.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "extract/record_signatures.h"
#include "inflate/inflate.h"
#include "resources/resource_store.h"
#include "base/bytes.h"
#include "base/sfx_config.h"
#include "base/sfx_state.h"
#include "startup/work_buffers.h"

namespace sfxtest {

const char kSelfPath[] = "C:\\SFX\\SETUP.EXE";
const char kUnzipFolder[] = "C:\\OUT";

namespace {

// Points at byte `at` of the string's data without any bounds check, so each caller checks the
// room it needs before decoding.
const uint8_t *At(const std::string &s, size_t at) { return reinterpret_cast<const uint8_t *>(s.data()) + at; }

/* Sum of the uncompressed sizes in the central directory, 0 if unreadable. */
uint32_t TotalSize(const std::string &zip) {
    if (zip.size() < ZIP_END_RECORD_SIZE) return 0;
    // Walks backwards from the last offset where a whole end record still fits down to offset 0,
    // so the end record nearest the end of the archive is the one used.
    for (size_t at = zip.size() - ZIP_END_RECORD_SIZE + 1; at-- > 0;) {
        if (!ZipHasSignature(At(zip, at), ZIP_END_RECORD_SIGNATURE)) continue;
        ZipEndRecord end;
        ZipDecodeEndRecord(At(zip, at), &end);
        uint32_t total = 0;
        // centralOffset is read as an offset into `zip` itself, which holds the archive alone
        // without the stub bytes in front of it.
        size_t p = end.centralOffset;
        for (uint32_t i = 0; i < end.totalEntries; i++) {
            // A header that runs past the end or lacks its signature makes the whole sum 0, never
            // a partial total.
            if (p + ZIP_CENTRAL_HEADER_SIZE > zip.size() || !ZipHasSignature(At(zip, p), ZIP_CENTRAL_HEADER_SIGNATURE))
                return 0;
            ZipCentralHeader header;
            ZipDecodeCentralHeader(At(zip, p), &header);
            total += header.uncompressedSize;
            // The next central header follows the fixed part and its name, extra field and
            // comment; for example, 46 bytes plus a 5-byte name gives 51 bytes to the next header.
            p += ZIP_CENTRAL_HEADER_SIZE + header.nameLength + header.extraLength + header.commentLength;
        }
        // Returns on the first end record found; if its directory is unreadable, the loop has
        // already returned 0 and no earlier signature is tried.
        return total;
    }
    return 0;
}

}  // namespace

void SetUpProgramState() {
    // Reset comes first because it clears the sfx state that the following lines fill in.
    host::Reset(); /* also ResetSfxState */
    BuildCrcTable();
    BuildRecordSignatures();
    AllocIoBuffers();
    inflateState.window = (BYTE *)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, WINDOW_BUFFER_SIZE);
    UnpackResources();
    sfx.messageBuffer = (char *)LocalAlloc(LPTR, MESSAGE_BUFFER_SIZE);
    sfx.customTitle = (char *)LocalAlloc(LPTR, CUSTOM_TITLE_SIZE);
    sfx.infoText = (char *)LocalAlloc(LPTR, INFO_TEXT_SIZE);
    sfx.mainWindow = host::CreateMainWindow();
    sfx.waitCursor = LoadCursorA(0, IDC_WAIT);
    sfx.arrowCursor = LoadCursorA(0, IDC_ARROW);
    CopyText(sfx.unzipFolder, kUnzipFolder, PATH_BUFFER_SIZE);
    // Starts with no input and no archive, so a test sees a program file only after
    // InstallProgram.
    reader.inputAvail = 0;
    sfxConfig.archiveStart = 0;
    sfxConfig.totalSize = 0;
    sfxConfig.flags = 0;
}

void TearDownProgramState() {
    FreeWorkBuffers();
    /* The rest of the blocks go with the next host::Reset(). */
}

void InstallProgram(const std::string &archive, size_t stubBytes) {
    std::string stub(stubBytes, '\0');
    // Fills the stub with the 8 characters "MZ stub " repeated; the default 512 bytes holds 64
    // copies, and the archive then begins at file offset 512.
    for (size_t i = 0; i < stubBytes; i++) stub[i] = char("MZ stub "[i % 8]);
    host::WriteFile(kSelfPath, stub + archive);
    CopyText(sfx.selfPath, kSelfPath, PATH_BUFFER_SIZE);
    sfxConfig.archiveStart = DWORD(stubBytes);
    // Sums the archive on its own, since its central offsets count from the archive start, not
    // from the file start.
    sfxConfig.totalSize = TotalSize(archive);
    // Closes the file from any earlier install so that OpenSelf opens the new program file.
    if (sfx.archiveFile) _lclose(sfx.archiveFile);
    sfx.archiveFile = 0;
    OpenSelf();
}

void InstallConfig(const uint8_t *record) {
    SfxConfig c;
    // Decodes into a local record and copies only these eight fields into sfxConfig.
    SfxConfigDecode(record, &c);
    sfxConfig.stubCrc = c.stubCrc;
    sfxConfig.archiveStart = c.archiveStart;
    sfxConfig.settingsOffset = c.settingsOffset;
    sfxConfig.endRecordOffset = c.endRecordOffset;
    sfxConfig.totalSize = c.totalSize;
    sfxConfig.flags = c.flags;
    sfxConfig.completeMarker = c.completeMarker;
    sfxConfig.entryPointRva = c.entryPointRva;
}

std::string Format(int id, const char *text) {
    char buffer[1024];
    // wsprintfA writes at most 1024 characters, which matches the size of this buffer.
    wsprintfA(buffer, PackedString(id), text);
    return buffer;
}

std::string Format(int id, int number) {
    char buffer[1024];
    wsprintfA(buffer, PackedString(id), number);
    return buffer;
}

int HostFixture::Run() {
    sfx.bytesDone = 0;
    sfx.bytesAtLastUpdate = 0;
    sfx.fileCount = 0;
    return RunExtraction();
}

std::vector<std::string> HostFixture::BoxTexts() const {
    std::vector<std::string> texts;
    for (const host::MessageBoxRecord &b : host::Boxes()) texts.push_back(b.text);
    return texts;
}

std::vector<std::string> HostFixture::OutTree() const {
    std::vector<std::string> out;
    for (const std::string &p : host::ListTree())
        if (p.compare(0, 6, "C/OUT/") == 0) out.push_back(p.substr(6));
    return out;
}

}  // namespace sfxtest
