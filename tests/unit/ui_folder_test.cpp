// The unzip-to folder: where the default comes from, what "." means, which
// names a double-byte code page refuses, and the folder browser.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_buffers.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/fatal.h"
#include "base/sfx_state.h"
#include "ui/main_dialog.h"
#include "ui/unzip_folder.h"

namespace {

class FolderTest : public sfxtest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        if (HasFatalFailure()) return;
    }
};

// ---- the default folder -------------------------------------------------------

struct DefaultCase {
    const char *name;
    // Environment variables the case sets before the call, as name and value pairs; the "neither
    // set" cases give none and expect TMP and TEMP to be absent after SetUp.
    std::vector<std::pair<std::string, std::string>> env;
    // Reported as the Windows directory and also created as a folder before the call, so between
    // cases only what stands at its TEMP child differs.
    std::string windowsDir;
    // What the Windows directory holds before: "" nothing, "folder" a TEMP
    // folder, "file" a plain file named TEMP, "forbid" TEMP cannot be made.
    std::string windowsTemp;
    // Whether DefaultFolder is expected to return nonzero; every case expecting false also expects
    // the buffer to read as an empty string.
    bool found;
    std::string folder;
};

// The cases follow one order of sources: TMP first, then TEMP, then a TEMP folder inside the
// Windows directory. longValue is 3 + 300 = 303 characters, far past the folder buffer, so its
// case shows an over-long TMP is skipped and TEMP used, not cut to fit. With fitWindows, appending
// "\TEMP" gives 249 + 5 = 254 characters, which is accepted when that folder already exists.
std::vector<DefaultCase> DefaultCases() {
    const std::string longValue = "C:\\" + std::string(300, 'T');
    const std::string longWindows = "C:\\" + std::string(247, 'W');  // 250 characters
    const std::string fitWindows = "C:\\" + std::string(246, 'W');   // 249 characters
    return {
        {"TMP wins, trailing backslash removed, need not exist",
         {{"TMP", "C:\\TMP\\"}, {"TEMP", "C:\\OTHER"}},
         "C:\\WINDOWS",
         "",
         true,
         "C:\\TMP"},
        {"empty TMP: TEMP next", {{"TMP", ""}, {"TEMP", "C:\\TEMP2"}}, "C:\\WINDOWS", "", true, "C:\\TEMP2"},
        {"drive root from TEMP keeps its backslash", {{"TEMP", "D:\\"}}, "C:\\WINDOWS", "", true, "D:\\"},
        {"two trailing backslashes stay", {{"TMP", "C:\\X\\\\"}}, "C:\\WINDOWS", "", true, "C:\\X\\\\"},
        {"TMP too long for its buffer is skipped",
         {{"TMP", longValue}, {"TEMP", "C:\\T"}},
         "C:\\WINDOWS",
         "",
         true,
         "C:\\T"},
        {"neither set: Windows TEMP is made", {}, "C:\\WINDOWS", "", true, "C:\\WINDOWS\\TEMP"},
        {"neither set: Windows TEMP exists", {}, "C:\\WINDOWS", "folder", true, "C:\\WINDOWS\\TEMP"},
        {"plain file named TEMP fails", {}, "C:\\WINDOWS", "file", false, ""},
        {"TEMP folder cannot be made", {}, "C:\\WINDOWS", "forbid", false, ""},
        {"Windows directory is a drive root", {}, "C:\\", "", true, "C:\\TEMP"},
        {"Windows directory of 249 characters whose TEMP exists",
         {},
         fitWindows,
         "folder",
         true,
         fitWindows + "\\TEMP"},
        // Windows makes no folder of more than 247 characters.
        {"Windows directory of 249 characters: its TEMP is not made", {}, fitWindows, "", false, ""},
        {"Windows directory of 250 characters fails", {}, longWindows, "", false, ""},
    };
}

// Runs every DefaultCase in one test, calling SetUp again per case so each case starts from the
// fixture's set-up instead of the previous case's environment and folders.
TEST_F(FolderTest, DefaultFolderTakesTheFirstUsableSource) {
    for (const DefaultCase &c : DefaultCases()) {
        SetUp();
        for (const auto &e : c.env) host::SetEnv(e.first, e.second);
        host::SetWindowsDirectory(c.windowsDir);
        host::MakeFolders(c.windowsDir);
        // Joins without doubling the separator: "C:\" gives "C:\TEMP" and "C:\WINDOWS" gives
        // "C:\WINDOWS\TEMP", matching the path the expected folders name.
        std::string temp = c.windowsDir + (c.windowsDir.back() == '\\' ? "" : "\\") + "TEMP";
        if (c.windowsTemp == "folder")
            host::MakeFolders(temp);
        else if (c.windowsTemp == "file")
            host::WriteFile(temp, "not a folder");
        else if (c.windowsTemp == "forbid")
            host::ForbidCreate(temp);

        // Eight '#' guard bytes follow PATH_BUFFER_SIZE bytes of zeros; the zeros make a failed
        // call that writes nothing read as "", and the guard catches any write past the size
        // DefaultFolder is given.
        char folder[PATH_BUFFER_SIZE + 8];
        std::memset(folder, 0, sizeof folder);
        std::memset(folder + PATH_BUFFER_SIZE, '#', 8);
        EXPECT_EQ(DefaultFolder(folder) != 0, c.found) << c.name;
        EXPECT_EQ(std::string(folder), c.folder) << c.name;
        // Every guard byte must still be '#', so no case, not even the 303-character TMP, writes
        // beyond PATH_BUFFER_SIZE.
        EXPECT_EQ(std::string(folder + PATH_BUFFER_SIZE, 8), std::string(8, '#')) << c.name;
        // Only when nothing stood at TEMP beforehand: TEMP must exist afterwards exactly when it
        // is the returned folder, so neither a failed call nor a choice of TMP or TEMP leaves a
        // created folder behind.
        if (c.windowsTemp == "")
            EXPECT_EQ(host::IsFolder(temp), c.folder == temp) << c.name << ": made only when chosen";
    }
}

TEST_F(FolderTest, DoubleByteNamesInTheEnvironmentArePassedOver) {
    // Code page 932 makes 0x83 a lead byte, so the TMP value below holds a double-byte character;
    // DefaultFolder passes that value over and takes TEMP, as with an unusable TMP.
    host::SetCodePage(932);
    host::SetEnv("TMP", "C:\\\x83\x5C");  // a character whose second byte is '\'
    host::SetEnv("TEMP", "C:\\OK");
    // No guard bytes here: the test only checks which source wins, not the buffer bound.
    char folder[PATH_BUFFER_SIZE] = "";
    EXPECT_TRUE(DefaultFolder(folder));
    EXPECT_STREQ(folder, "C:\\OK");
}

// ---- unsupported characters -----------------------------------------------------

struct CharCase {
    const char *name;
    // Set as the host's code page before the call; it decides which bytes start a double-byte
    // character and so whether a '\' or '/' byte is a separator or part of a character.
    UINT codePage;
    const char *path;
    bool unsupported;
};

// Only a separator byte inside a double-byte character counts: the same bytes under 1252 are
// single-byte characters with a real separator, plain separators pass, and a lead byte at the end
// has no second byte to look at.
const CharCase kChars[] = {
    {"second byte backslash", 932, "C:\\\x83\x5C\\X", true},
    {"second byte slash", 932, "C:\\\x83/X", true},
    {"same bytes, single-byte code page", 1252, "C:\\\x83\x5C\\X", false},
    {"double-byte characters without separator bytes", 932, "C:\\\x83\x41\x82\xA0", false},
    {"plain separators are allowed", 932, "C:\\A/B\\C", false},
    {"lead byte at the very end", 932, "C:\\A\x83", false},
    {"empty", 932, "", false},
};

TEST_F(FolderTest, HasUnsupportedCharsLooksInsideDoubleByteCharactersOnly) {
    for (const CharCase &c : kChars) {
        // The code page is set per case and no SetUp is called, so each case depends only on its
        // own code page, not on order.
        host::SetCodePage(c.codePage);
        EXPECT_EQ(HasUnsupportedChars(c.path) != 0, c.unsupported) << c.name;
    }
}

// ---- settling the folder when the dialog opens -----------------------------------

struct SettleCase {
    const char *name;
    const char *folder;
    const char *expected;
};

// Only "." standing alone is replaced, by the current directory; ".\", "./" and ".." are kept as
// typed, an empty folder takes DefaultFolder's result, and a named folder is kept without the
// checks of HasUnsupportedChars.
const SettleCase kSettle[] = {
    {"\".\" is the program's folder", ".", "C:\\SFX"},
    {"full stop and backslash stay", ".\\", ".\\"},
    {"full stop and slash stay", "./", "./"},
    {"two full stops stay", "..", ".."},
    {"a named folder stays, unchecked", "C:\\\x83\x5C", "C:\\\x83\x5C"},
    {"empty gets the default", "", "C:\\TMP"},
};

TEST_F(FolderTest, SettleUnzipFolder) {
    for (const SettleCase &c : kSettle) {
        SetUp();
        // The current directory is what "." turns into, so it is made and entered for every case.
        host::MakeFolders("C:\\SFX");
        ASSERT_TRUE(SetCurrentDirectoryA("C:\\SFX"));
        // TMP gives the empty case its expected "C:\TMP"; the other cases never consult it.
        host::SetEnv("TMP", "C:\\TMP");
        std::strcpy(sfx.unzipFolder, c.folder);
        SettleUnzipFolder();
        EXPECT_STREQ(sfx.unzipFolder, c.expected) << c.name;
    }
}

// With no TMP or TEMP set and a plain file standing at the Windows TEMP, DefaultFolder has no
// usable source, and settling an empty folder leaves it empty.
TEST_F(FolderTest, NoUsableSourceLeavesTheFolderEmpty) {
    host::SetWindowsDirectory("C:\\WINDOWS");
    host::MakeFolders("C:\\WINDOWS");
    host::WriteFile("C:\\WINDOWS\\TEMP", "a file");
    sfx.unzipFolder[0] = 0;
    SettleUnzipFolder();
    EXPECT_STREQ(sfx.unzipFolder, "");
}

// ---- the folder browser --------------------------------------------------------------

struct FakeShell {
    // Returned by FakeGetMalloc; a negative value also makes it hand out a null allocator.
    LONG mallocResult = 0;
    bool giveList = true;
    // Result of the path conversion; on FALSE the fake writes an empty string to the path.
    BOOL convert = TRUE;
    const char *path = "C:\\PICKED";
    int browsed = 0, freed = 0, released = 0;
    HWND owner = 0;
    std::string title;
    UINT flags = 0;
    void *freedPointer = nullptr;
};
// Global so the plain functions below, called through function pointers, can reach it; each browse
// case replaces it with a fresh FakeShell.
FakeShell shell;
// Only its address is used, as the list value FakeBrowse returns and the fakes compare against;
// nothing reads or writes through it.
int listObject;  // the item list the fake browser hands out
LPITEMIDLIST const kList = reinterpret_cast<LPITEMIDLIST>(&listObject);

ULONG FakeRelease(IMalloc *) { return ULONG(++shell.released); }
void FakeFree(IMalloc *, void *p) {
    shell.freed++;
    shell.freedPointer = p;
}
// The six slots follow IMalloc's order (QueryInterface, AddRef, Release, Alloc, Realloc, Free);
// only Release and Free are filled, and the members not listed are zero.
const IMallocVtbl kMallocTable = {nullptr, nullptr, FakeRelease, nullptr, nullptr, FakeFree};
IMalloc fakeMalloc = {&kMallocTable};

// A negative result hands out a null allocator, so BrowseForFolder must test the result before
// using the pointer.
LONG FakeGetMalloc(LPMALLOC *out) {
    *out = shell.mallocResult < 0 ? nullptr : &fakeMalloc;
    return shell.mallocResult;
}
// Records owner, title and flags from the BROWSEINFOA and writes into pszDisplayName, so the
// caller must supply that buffer.
LPITEMIDLIST FakeBrowse(BROWSEINFOA *info) {
    shell.browsed++;
    shell.owner = info->hwndOwner;
    shell.title = info->lpszTitle ? info->lpszTitle : "";
    shell.flags = info->ulFlags;
    std::strcpy(info->pszDisplayName, "display name");
    return shell.giveList ? kList : nullptr;
}
// Fails the test if the list converted is not the one FakeBrowse returned.
BOOL FakePathFromList(PCIDLIST_ABSOLUTE list, LPSTR path) {
    EXPECT_EQ(list, kList);
    std::strcpy(path, shell.convert ? shell.path : "");
    return shell.convert;
}

// The code under test keeps these entry points as FARPROC; the cast goes through void * to turn a
// function pointer of another type into FARPROC.
template <class F>
FARPROC AsFarProc(F f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(f));
}

struct BrowseCase {
    const char *name;
    LONG mallocResult;
    bool giveList;
    BOOL convert;
    const char *folderAfter;
    int browsed, freed, released;
};

// Read across: a picked folder frees the list and releases the allocator once each; a cancel has
// no list to free but still releases; a failed conversion frees and releases but changes nothing;
// without an allocator the browser is never opened.
const BrowseCase kBrowse[] = {
    {"folder picked", 0, true, TRUE, "C:\\PICKED", 1, 1, 1},
    {"cancelled: edit unchanged", 0, false, TRUE, "C:\\BEFORE", 1, 0, 1},
    {"no file-system path: edit unchanged", 0, true, FALSE, "C:\\BEFORE", 1, 1, 1},
    {"no shell allocator: nothing happens", -1, true, TRUE, "C:\\BEFORE", 0, 0, 0},
};

TEST_F(FolderTest, BrowseForFolder) {
    for (const BrowseCase &c : kBrowse) {
        SetUp();
        // Clears the counters and recorded values left by the previous case.
        shell = FakeShell();
        shell.mallocResult = c.mallocResult;
        shell.giveList = c.giveList;
        shell.convert = c.convert;
        sfx.getShellMalloc = AsFarProc(FakeGetMalloc);
        sfx.browseForFolder = AsFarProc(FakeBrowse);
        sfx.pathFromIdList = AsFarProc(FakePathFromList);
        HWND dialog = host::CreateMainWindow();
        // The folder is set both in sfx.unzipFolder and in the edit, so the "unchanged" cases can
        // check that neither was touched.
        std::strcpy(sfx.unzipFolder, "C:\\BEFORE");
        SetDlgItemTextA(dialog, IDC_FOLDER, "C:\\BEFORE");

        BrowseForFolder(dialog);

        EXPECT_STREQ(sfx.unzipFolder, c.folderAfter) << c.name;
        EXPECT_EQ(host::ItemText(dialog, IDC_FOLDER), c.folderAfter) << c.name;
        EXPECT_EQ(shell.browsed, c.browsed) << c.name;
        EXPECT_EQ(shell.freed, c.freed) << c.name;
        EXPECT_EQ(shell.released, c.released) << c.name;
        // The pointer freed must be the list the browser returned, not some other block.
        if (c.freed) EXPECT_EQ(shell.freedPointer, static_cast<void *>(kList)) << c.name;
        if (c.browsed) {
            EXPECT_EQ(shell.owner, dialog) << c.name;
            EXPECT_EQ(shell.title, "Unzip to Folder:") << c.name;
            // Expected browse flags: only file-system folders, and only file-system ancestors.
            EXPECT_EQ(shell.flags, UINT(BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS)) << c.name;
        }
    }
}

}  // namespace
