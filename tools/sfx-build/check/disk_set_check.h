// disk_set_check.h -- a disk set read back the way the program reads it,
// for --check and for the build that writes it (the names in
// archive/disk_set_names.h).
#ifndef SFX_BUILD_DISK_SET_CHECK_H
#define SFX_BUILD_DISK_SET_CHECK_H

#include <ostream>
#include <string>
#include <vector>

#include "archive/disk_set_names.h"
#include "pe/sfx_settings.h"

namespace sfxbuild {

// The check of a disk set: programPath is the program file on disk 1 (its
// configuration record already read into config).  Appends what is wrong to
// problems and writes the rest of the report to out.
void CheckDiskSet(const std::string& programPath, const SfxConfig& config, std::ostream& out,
                  std::vector<std::string>& problems);

// For --check: the program file of the set made for path, when path names
// no file but such a set exists; otherwise path itself.
std::string DiskSetProgramFor(const std::string& path);

}  // namespace sfxbuild

#endif
