// pe_icon.h -- a publisher's .ico file: read and checked, and turned into
// the icon resources of the program (a group directory and its images).
#ifndef SFX_BUILD_PE_ICON_H
#define SFX_BUILD_PE_ICON_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "pe/pe_resource_tree.h"

namespace sfxbuild {

// The most images one icon may hold: far more than any real icon has, and
// few enough that the finished file's resource tree stays well within what
// --check reads (4096 resources).
constexpr size_t kMaxIconImages = 256;

// One image of an .ico file, with the fields its directory gives.
struct IconImage {
    uint8_t width = 0, height = 0, colours = 0;  // 0 = 256 pixels
    uint16_t planes = 0, bitCount = 0;
    Bytes data;  // a BITMAPINFOHEADER bitmap with its mask, or a PNG file
};
// Checks an .ico file; BuildError naming what is wrong.
std::vector<IconImage> ParseIconFile(const Bytes& file);

// The images as ICON resources 1, 2, ... and their GROUP_ICON directory.
std::vector<Resource> IconResources(const std::vector<IconImage>& images, const ResourceId& groupName,
                                    uint16_t language);

// For reports: " (32x32, 8-bit)", " (PNG)", or "" for an image data of
// neither kind.
std::string IconImageText(const Bytes& image);

}  // namespace sfxbuild

#endif
