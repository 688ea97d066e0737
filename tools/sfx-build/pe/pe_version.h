// pe_version.h -- the version information of a self-extractor: the
// publisher's KEY=VALUE settings, the VS_VERSIONINFO resource made of them,
// and that resource read back for --check.
#ifndef SFX_BUILD_PE_VERSION_H
#define SFX_BUILD_PE_VERSION_H

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_io.h"

namespace sfxbuild {

constexpr uint16_t kVersionLanguage = 0x0409;  // U.S. English, as the program's own resources

// The version information the publisher gives.
struct VersionInfo {
    std::vector<std::pair<std::string, std::string>> strings;  // key, UTF-8 value, in the order given
    uint16_t fileVersion[4] = {0, 0, 0, 0}, productVersion[4] = {0, 0, 0, 0};
};
// Takes one KEY=VALUE; BuildError for an unknown key, an empty or overlong
// value, text that is not UTF-8, or a FileVersion/ProductVersion that does
// not start with a number version (1 to 4 parts, each at most 65535).
void AddVersionSetting(VersionInfo& info, const std::string& keyValue);
// The VS_VERSIONINFO resource: the strings given, with FileDescription
// "Self-extracting archive" unless given and OriginalFilename.
Bytes MakeVersionResource(const VersionInfo& info, const std::string& originalFilename);

// For --check: the binary versions, then a line per string; a note when the
// resource cannot be read.
void ListVersionResource(const Bytes& resource, std::ostream& out);

}  // namespace sfxbuild

#endif
