// scratch_files.cpp -- a fixed table of paths, filled before a file or
// folder is created and read by the interrupt handler (host_os), which may
// only call what is safe in a signal handler: the removal of a file or of
// an empty folder by name.
#include "system/scratch_files.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "system/host_os.h"

namespace fs = std::filesystem;

namespace sfxbuild {

namespace {

// A build holds two or three files at once; a disk set of 999 disks holds a
// file and a folder for each disk, the labels, the README and the folders
// above the set it made.
constexpr int kSlots = 2 * 999 + 64;
constexpr size_t kPathBytes = 4096;  // PATH_MAX on Linux

// Apart, so that the handler's walk over the flags touches few pages.
std::atomic<bool> used[kSlots];
bool isFolder[kSlots];
char paths[kSlots][kPathBytes];
std::mutex slotLock;  // taken by owners only, never by the handler

void RemoveEveryScratchFile() {
    for (int i = 0; i < kSlots; ++i)
        if (used[i].load() && !isFolder[i]) HostRemoveFileNow(paths[i]);
    // A folder goes once it is empty, so the innermost first: the latest
    // made is tried first, and while one goes the others are tried again.
    for (bool removed = true; removed;) {
        removed = false;
        for (int i = kSlots; i-- > 0;)
            if (used[i].load() && isFolder[i] && HostRemoveFolderNow(paths[i])) removed = true;
    }
}

void InstallHandlers() {
    static std::once_flag once;
    std::call_once(once, [] { HostOnInterrupt(RemoveEveryScratchFile); });
}

// A slot for path, or -1 when the table is full or the path too long (then
// the owner alone removes it, on return and throw).
int TakeSlot(const std::string& path, bool folder) {
    if (path.empty() || path.size() >= kPathBytes) return -1;
    InstallHandlers();
    std::lock_guard<std::mutex> hold(slotLock);
    for (int i = 0; i < kSlots; ++i) {
        if (used[i].load()) continue;
        std::memcpy(paths[i], path.c_str(), path.size() + 1);
        isFolder[i] = folder;
        used[i].store(true);
        return i;
    }
    return -1;
}

void FreeSlot(int& slot) {
    if (slot < 0) return;
    std::lock_guard<std::mutex> hold(slotLock);
    used[slot].store(false);
    slot = -1;
}

}  // namespace

ScratchFile::ScratchFile(std::string path) : path_(std::move(path)) { slot_ = TakeSlot(path_, false); }

void ScratchFile::Keep() {
    FreeSlot(slot_);
    path_.clear();
}

ScratchFile::~ScratchFile() {
    // Removed before its slot is freed: a signal in between finds it gone.
    if (!path_.empty()) HostRemoveFile(path_);
    Keep();
}

bool ScratchFolders::Create(const std::string& path, std::error_code& error) {
    error.clear();
    std::vector<fs::path> missing;  // innermost first
    for (fs::path at = HostPath(path); !at.empty(); at = at.parent_path()) {
        std::error_code ignored;
        if (fs::exists(at, ignored)) break;
        missing.push_back(at);
        if (at == at.parent_path()) break;  // a root
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        std::string text = HostPathText(*at);
        // Noted before it is made: a signal right after finds it.
        made_.emplace_back(text, TakeSlot(text, true));
        bool made = fs::create_directory(*at, error);
        if (error) return false;
        if (!made) {  // made by someone else in the meantime: not ours
            FreeSlot(made_.back().second);
            made_.pop_back();
        }
    }
    if (!fs::is_directory(HostPath(path), error) && !error) error = std::make_error_code(std::errc::not_a_directory);
    return !error;
}

void ScratchFolders::Keep() {
    for (auto& folder : made_) FreeSlot(folder.second);
    made_.clear();
}

ScratchFolders::~ScratchFolders() {
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
        HostRemoveFolderNow(folder->first.c_str());  // only when empty
    Keep();
}

}  // namespace sfxbuild
