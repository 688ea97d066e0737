// scratch_files.cpp -- a fixed table of paths, filled before a file is
// created and read by the interrupt handler (host_os), which may only call
// what is safe in a signal handler: the removal of a file by name.
#include "scratch_files.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host_os.h"

namespace sfxbuild {

namespace {

constexpr int kSlots = 8;            // a build holds at most two or three at once
constexpr size_t kPathBytes = 4096;  // PATH_MAX on Linux

struct Slot {
    char path[kPathBytes];
    std::atomic<bool> used{false};
};
Slot slots[kSlots];
std::mutex slotLock;  // taken by owners only, never by the handler

void RemoveEveryScratchFile() {
    for (Slot& s : slots)
        if (s.used.load()) HostRemoveFileNow(s.path);
}

void InstallHandlers() {
    static std::once_flag once;
    std::call_once(once, [] { HostOnInterrupt(RemoveEveryScratchFile); });
}

}  // namespace

ScratchFile::ScratchFile(std::string path) : path_(std::move(path)) {
    if (path_.empty() || path_.size() >= kPathBytes) return;  // too long a path: removed on return and throw only
    InstallHandlers();
    std::lock_guard<std::mutex> hold(slotLock);
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].used.load()) continue;
        std::memcpy(slots[i].path, path_.c_str(), path_.size() + 1);
        slots[i].used.store(true);
        slot_ = i;
        return;
    }
}

void ScratchFile::Keep() {
    if (slot_ >= 0) {
        std::lock_guard<std::mutex> hold(slotLock);
        slots[slot_].used.store(false);
        slot_ = -1;
    }
    path_.clear();
}

ScratchFile::~ScratchFile() {
    // Removed before its slot is freed: a signal in between finds it gone.
    if (!path_.empty()) HostRemoveFile(path_);
    Keep();
}

}  // namespace sfxbuild
