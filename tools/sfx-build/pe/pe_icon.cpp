// pe_icon.cpp -- icon files and the icon resources made of them.
//
// An .ico file is a 6-byte header (0, type 1, image count), a 16-byte
// directory entry per image (width, height, colours, 0, planes, bits per
// pixel, size, file offset) and the images: each a bitmap (its 40-byte
// header, palette, colour rows and mask rows, height counted twice) or a
// PNG file.  The group resource repeats the directory with the image's
// resource number in place of its file offset (14 bytes an entry).
#include "pe/pe_icon.h"

#include <cstring>

namespace sfxbuild {

namespace {

// The .ico header and directory entry.
constexpr uint16_t kIconFileType = 1, kCursorFileType = 2;
// Offsets within the 6-byte file header: the type at 2, the image count at 4.
constexpr size_t kIconHeaderSize = 6, kIconType = 2, kIconCount = 4;
// Offsets within each 16-byte directory entry. Byte 3 is left unread.
constexpr size_t kIconEntrySize = 16, kEntryWidth = 0, kEntryHeight = 1, kEntryColours = 2, kEntryPlanes = 4,
                 kEntryBitCount = 6, kEntryBytes = 8, kEntryOffset = 12;
// BITMAPINFOHEADER fields.
constexpr uint32_t kBitmapHeaderSize = 40;
// Field offsets within the bitmap header. The header's own size, at 0, is read directly.
constexpr size_t kBmpWidth = 4, kBmpHeight = 8, kBmpPlanes = 12, kBmpBitCount = 14, kBmpCompression = 16,
                 kBmpColoursUsed = 32;
// A PNG file: its 8-byte signature, then the IHDR chunk (length, type, and
// the big-endian width and height first in its data).
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Offsets from the file start. 33 is the 8-byte signature plus IHDR's 4-byte length, 4-byte type,
// 13 bytes of data and 4-byte CRC.
constexpr size_t kPngChunkType = 12, kPngWidth = 16, kPngHeight = 20, kPngHeaderEnd = 33;

// PNG stores its numbers big-endian, unlike the .ico and bitmap fields.
uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Tests only the signature; CheckIconBitmap then looks for the IHDR chunk.
bool IsPng(const Bytes& d) {
    return d.size() >= sizeof kPngSignature && std::memcmp(d.data(), kPngSignature, sizeof kPngSignature) == 0;
}

void CheckIconBitmap(const IconImage& image, size_t index) {
    std::string which = "image " + std::to_string(index + 1);
    const Bytes& d = image.data;
    // A directory entry holds width and height in one byte each, where 0 stands for 256.
    uint32_t width = image.width ? image.width : 256, height = image.height ? image.height : 256;
    if (IsPng(d)) {
        // A PNG image passes once its IHDR size matches the directory; nothing else in it is
        // checked.
        if (d.size() < kPngHeaderEnd || std::memcmp(&d[kPngChunkType], "IHDR", 4) != 0)
            throw BuildError(which + " is a PNG image without its header");
        uint32_t w = BigEndian32(&d[kPngWidth]), h = BigEndian32(&d[kPngHeight]);
        if (w != width || h != height)
            throw BuildError(which + " is a " + std::to_string(w) + "x" + std::to_string(h) +
                             " PNG image, the directory says " + std::to_string(width) + "x" + std::to_string(height));
        return;
    }
    // A header size above 40 is accepted as long as it fits the data; the palette is counted from
    // where the header ends.
    if (d.size() < kBitmapHeaderSize || LeGet32(d.data()) < kBitmapHeaderSize || LeGet32(d.data()) > d.size())
        throw BuildError(which + " is neither a bitmap with its header nor a PNG image");
    uint32_t headerSize = LeGet32(d.data());
    int32_t w = int32_t(LeGet32(&d[kBmpWidth])), h = int32_t(LeGet32(&d[kBmpHeight]));
    uint16_t planes = LeGet16(&d[kBmpPlanes]), bits = LeGet16(&d[kBmpBitCount]);
    uint32_t compression = LeGet32(&d[kBmpCompression]), used = LeGet32(&d[kBmpColoursUsed]);
    // The height is compared as signed and doubled. A 32x32 entry needs a bitmap of 32 by 64, and
    // a negative height fails.
    if (w != int32_t(width) || h != int32_t(2 * height))
        throw BuildError(which + "'s bitmap is " + std::to_string(w) + " by " + std::to_string(h) +
                         ", the directory says " + std::to_string(width) + "x" + std::to_string(height) +
                         " (a bitmap counts its mask in its height)");
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        throw BuildError(which + " has " + std::to_string(bits) + " bits per pixel, which no icon uses");
    if (compression != 0) throw BuildError(which + " is a compressed bitmap, which icons do not use");
    // For up to 8 bits, maxColours is 2^bits. Deeper bitmaps get 0 here and may list at most 256
    // entries.
    uint64_t maxColours = bits <= 8 ? (1u << bits) : 0;
    if (bits <= 8 ? used > maxColours : used > 256)
        throw BuildError(which + " has more palette entries than its colours");
    // Each palette entry is 4 bytes, and a count of 0 means the full palette. At 4 bits with used
    // 0 that is 64 bytes.
    uint64_t palette = 4ull * (used ? used : maxColours);
    // Every row is padded to 4 bytes. For 32x32 at 4 bits, colour rows take 16 bytes each, 512 in
    // all, and mask rows 4 each, 128 in all. With the 40-byte header and a 64-byte palette, at
    // least 744 bytes are needed.
    uint64_t colourRows = (uint64_t(width) * bits + 31) / 32 * 4 * height,
             maskRows = (uint64_t(width) + 31) / 32 * 4 * height;
    // Extra bytes after the mask are allowed; only data too short is refused.
    if (uint64_t(headerSize) + palette + colourRows + maskRows > d.size())
        throw BuildError(which + " is shorter than its bitmap header says (" + std::to_string(d.size()) + " bytes)");
}

}  // namespace

std::vector<IconImage> ParseIconFile(const Bytes& file) {
    if (file.size() < kIconHeaderSize || LeGet16(&file[0]) != 0)
        throw BuildError("not an icon file (it does not start as one)");
    uint16_t type = LeGet16(&file[kIconType]);
    if (type != kIconFileType)
        throw BuildError(type == kCursorFileType ? "a cursor file, not an icon file"
                                                 : "not an icon file (wrong type field)");
    // The count must be 1 to kMaxIconImages before the directory size is worked out from it.
    size_t count = LeGet16(&file[kIconCount]);
    if (count == 0) throw BuildError("the icon file holds no image");
    if (count > kMaxIconImages)
        throw BuildError("the icon file holds " + std::to_string(count) + " images; an icon may hold at most " +
                         std::to_string(kMaxIconImages));
    // For 3 images the directory ends at 6 + 48 = 54.
    size_t directoryEnd = kIconHeaderSize + kIconEntrySize * count;
    if (file.size() < directoryEnd)
        throw BuildError("the icon file's directory of " + std::to_string(count) + " images is cut short");
    std::vector<IconImage> images;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = &file[kIconHeaderSize + kIconEntrySize * i];
        IconImage image;
        image.width = e[kEntryWidth];
        image.height = e[kEntryHeight];
        image.colours = e[kEntryColours];
        image.planes = LeGet16(e + kEntryPlanes);
        image.bitCount = LeGet16(e + kEntryBitCount);
        // Widened to 64 bits so offset + size cannot wrap round. An offset inside the header or
        // directory is refused.
        uint64_t size = LeGet32(e + kEntryBytes), offset = LeGet32(e + kEntryOffset);
        if (size == 0) throw BuildError("image " + std::to_string(i + 1) + " is empty");
        if (offset < directoryEnd || offset + size > file.size())
            throw BuildError("image " + std::to_string(i + 1) + " lies outside the icon file");
        image.data.assign(file.begin() + size_t(offset), file.begin() + size_t(offset + size));
        // Checked against the entry's width and height before planes and bitCount are filled in.
        CheckIconBitmap(image, i);
        // The group directory tells Windows the depth of each image; an .ico
        // may leave it 0.
        if (image.planes == 0) image.planes = 1;
        // The check above left a bitmap at least 40 bytes long, so offset 14 is there to read. A
        // PNG counts as 32 bits.
        if (image.bitCount == 0) image.bitCount = IsPng(image.data) ? 32 : LeGet16(&image.data[kBmpBitCount]);
        images.push_back(std::move(image));
    }
    return images;
}

// The images become icon resources numbered 1 to n in order, and the group resource comes last and
// refers to them by those numbers.
std::vector<Resource> IconResources(const std::vector<IconImage>& images, const ResourceId& groupName,
                                    uint16_t language) {
    if (images.size() > kMaxIconImages) throw BuildError("the icon holds too many images");
    std::vector<Resource> out;
    Resource group;
    group.type.id = kResGroupIcon;
    group.name = groupName;
    group.language = language;
    // The group header takes the file's form: 0, type 1, then the image count.
    Append16(group.data, 0);
    Append16(group.data, kIconFileType);
    Append16(group.data, uint32_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        Resource r;
        r.type.id = kResIcon;
        r.name.id = uint16_t(i + 1);
        r.language = language;
        r.data = image.data;
        out.push_back(std::move(r));
        // Each 14-byte group entry repeats the directory entry with a 0 reserved byte and ends
        // with the image's 16-bit resource number instead of a file offset.
        group.data.push_back(image.width);
        group.data.push_back(image.height);
        group.data.push_back(image.colours);
        group.data.push_back(0);
        Append16(group.data, image.planes);
        Append16(group.data, image.bitCount);
        Append32(group.data, uint32_t(image.data.size()));
        Append16(group.data, uint32_t(i + 1));
    }
    out.push_back(std::move(group));
    return out;
}

// A short note for listings, empty for data that is neither PNG nor bitmap. The height is halved
// to leave out the mask, so width 48, height 96 and 8 bits read " (48x48, 8-bit)".
std::string IconImageText(const Bytes& d) {
    if (IsPng(d)) return " (PNG)";
    if (d.size() < kBitmapHeaderSize || LeGet32(d.data()) < kBitmapHeaderSize) return "";
    return " (" + std::to_string(LeGet32(&d[kBmpWidth])) + "x" + std::to_string(LeGet32(&d[kBmpHeight]) / 2) + ", " +
           std::to_string(LeGet16(&d[kBmpBitCount])) + "-bit)";
}

}  // namespace sfxbuild
