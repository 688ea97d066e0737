// pe_resources.h -- the Windows resources of a self-extractor: reading the
// stub's resource tree, the publisher's icon and version information, and
// writing the finished file's resource section.
#ifndef SFX_BUILD_PE_RESOURCES_H
#define SFX_BUILD_PE_RESOURCES_H

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "byte_io.h"

namespace sfxbuild {

constexpr uint32_t kResIcon = 3, kResGroupIcon = 14, kResVersion = 16, kResManifest = 24;

// A resource type or name: a number, or (when name is not empty) a string.
struct ResourceId {
    uint16_t id = 0;
    std::u16string name;
};
bool operator<(const ResourceId& a, const ResourceId& b);
bool operator==(const ResourceId& a, const ResourceId& b);

struct Resource {
    ResourceId type, name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    Bytes data;
};

// The resources of a PE image, in the order of its tree.  An image without
// a resource directory has none; a damaged tree is a BuildError.
std::vector<Resource> ReadResources(const Bytes& image);

// A resource section to be mapped at rva: the tree, then the data.
Bytes WriteResourceSection(const std::vector<Resource>& resources, uint32_t rva);

// One image of an .ico file, with the fields its directory gives.
struct IconImage {
    uint8_t width = 0, height = 0, colours = 0;  // 0 = 256 pixels
    uint16_t planes = 0, bitCount = 0;
    Bytes data;  // a BITMAPINFOHEADER bitmap with its mask, or a PNG file
};
// Checks an .ico file; BuildError naming what is wrong.
std::vector<IconImage> ParseIconFile(const Bytes& file);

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

struct ResourceRequest {
    std::vector<IconImage> icon;  // empty: the stub's icon stays
    VersionInfo version;
    std::string originalFilename;
};

// The stub with its resources laid out anew: its own, with the icon
// replaced when one is given and the version information added, in a
// resource section at the end of the stub's sections (the stub's own
// resource section rewritten when it is the last one, a new one otherwise),
// and the resource directory entry pointing at it.
Bytes LayOutResources(const Bytes& stub, const ResourceRequest& request);

// For --check: a line per resource found in the image.
void ListResources(const Bytes& image, std::ostream& out);

}  // namespace sfxbuild

#endif
