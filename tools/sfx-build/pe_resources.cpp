// pe_resources.cpp -- resource trees, icons and version information.
#include "pe_resources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "pe_image.h"

namespace sfxbuild {

namespace {

// The section name, padded with zeros to its 8 bytes.
constexpr uint8_t kResourceSectionName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
// kMaxResources bounds the data entries collected, and kMaxEntriesRead bounds the directory
// entries read in all.
constexpr size_t kMaxResources = 4096, kMaxEntriesRead = 1u << 16;
constexpr size_t kMaxVersionValue = 1024;  // UTF-16 units of one string
// 0x0409 with code page 1200 (0x04B0) is the pair the string table key "040904B0" and the
// Translation value name.
constexpr uint16_t kVersionLanguage = 0x0409;
constexpr uint16_t kUnicodeCodePage = 1200;
const char kDefaultDescription[] = "Self-extracting archive";

// a must not be 0; the version code aligns to 4, the resource writer to 8.
uint64_t AlignUp(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Reads the tree through relative virtual addresses, each range checked
// against the raw data of the section that holds it.
class TreeReader {
public:
    // Holds references only, so the image and the section list must outlive the reader. Offsets in
    // the tree are relative to root, the RVA of the resource directory.
    TreeReader(const Bytes& image, const std::vector<PeSectionHeader>& sections, uint32_t root)
        : image_(image), sections_(sections), root_(root) {}

    // The RVA is looked up in the first section whose raw data holds the whole range [rva, rva +
    // length). Bytes that lie only in a section's virtual tail are not found, and reading fails
    // with BuildError.
    const uint8_t* At(uint64_t rva, uint64_t length) const {
        for (const PeSectionHeader& s : sections_) {
            if (rva < s.virtualAddress) continue;
            uint64_t into = rva - s.virtualAddress;
            if (into + length <= s.rawSize && uint64_t(s.rawPointer) + s.rawSize <= image_.size())
                return &image_[size_t(s.rawPointer + into)];
        }
        throw BuildError("the resource tree points outside the file's sections");
    }

    // With the high bit clear the field is a number and must fit in 16 bits. With it set, the low
    // bits are an offset from root to a 16-bit count followed by that many UTF-16 units, with no
    // terminator.
    ResourceId Id(uint32_t field) const {
        ResourceId id;
        if (!(field & PE_RESOURCE_HIGH_BIT)) {
            if (field > 0xFFFF) throw BuildError("a resource number is out of range");
            id.id = uint16_t(field);
            return id;
        }
        uint64_t rva = uint64_t(root_) + (field & ~PE_RESOURCE_HIGH_BIT);
        size_t length = LeGet16(At(rva, 2));
        if (length == 0) throw BuildError("a resource has an empty name");
        const uint8_t* chars = At(rva + 2, 2 * uint64_t(length));
        for (size_t i = 0; i < length; ++i) id.name += char16_t(LeGet16(chars + 2 * i));
        return id;
    }

    // The entries of the directory at offset.
    std::vector<PeResourceEntry> Entries(uint32_t offset) const {
        PeResourceDirectory dir;
        // The header gives the named and numbered counts, and the entries follow it directly.
        PeDecodeResourceDirectory(At(uint64_t(root_) + offset, PE_RESOURCE_DIRECTORY_SIZE), &dir);
        size_t count = size_t(dir.namedCount) + dir.numberedCount;
        // Directories may share their entries; a bound on all the entries
        // read keeps a crafted tree from taking forever.
        visited_ += count + 1;
        if (visited_ > kMaxEntriesRead) throw BuildError("the resource tree is too large");
        const uint8_t* entries = At(uint64_t(root_) + offset + PE_RESOURCE_DIRECTORY_SIZE, PE_RESOURCE_ENTRY_SIZE * uint64_t(count));
        std::vector<PeResourceEntry> out(count);
        for (size_t i = 0; i < count; ++i) PeDecodeResourceEntry(entries + PE_RESOURCE_ENTRY_SIZE * i, &out[i]);
        return out;
    }

private:
    const Bytes& image_;
    const std::vector<PeSectionHeader>& sections_;
    uint32_t root_;
    // Mutable so that the const Entries can keep the running total.
    mutable size_t visited_ = 0;
};

// Numbers print in decimal. A name prints quoted, with every unit outside printable ASCII shown as
// '?'.
std::string IdText(const ResourceId& id) {
    if (id.name.empty()) return std::to_string(id.id);
    std::string out = "\"";
    for (char16_t c : id.name) out += c < 0x80 && c >= 0x20 ? char(c) : '?';
    return out + "\"";
}

// Named types print as names; only the numbered types known here get a word.
std::string TypeName(const ResourceId& type) {
    if (!type.name.empty()) return IdText(type);
    switch (type.id) {
        case kResIcon: return "ICON";
        case kResGroupIcon: return "GROUP_ICON";
        case kResVersion: return "VERSION";
        case kResManifest: return "MANIFEST";
        default: return std::to_string(type.id);
    }
}

// UTF-8 to UTF-16; false for text that is not well-formed UTF-8.
bool Utf16(const std::string& text, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        uint32_t code;
        size_t length;
        if (c < 0x80) code = c, length = 1;
        else if ((c & 0xE0) == 0xC0) code = c & 0x1F, length = 2;
        else if ((c & 0xF0) == 0xE0) code = c & 0x0F, length = 3;
        else if ((c & 0xF8) == 0xF0) code = c & 0x07, length = 4;
        else return false;
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char d = text[i + k];
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
        i += length;
    }
    return true;
}

std::u16string Ascii16(const char* text) {
    std::u16string out;
    for (; *text; ++text) out += char16_t(static_cast<unsigned char>(*text));
    return out;
}

void Pad4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}

// The terminating 0 unit is always written, so an empty text still takes 2 bytes.
void AppendText16(Bytes& b, const std::u16string& text) {
    for (char16_t c : text) Append16(b, c);
    Append16(b, 0);
}

// One node of a version tree: its length, the length of its value, its type
// (1 text, 0 binary), its key, the value and its children, each started on
// a 4-byte boundary.  The length leaves out the padding after the node.
Bytes VersionNode(const std::u16string& key, const Bytes& value, uint16_t valueLength, uint16_t type,
                  const std::vector<Bytes>& children) {
    // The length is first written as 0 and patched at the end, once the node's full size is known.
    Bytes b;
    Append16(b, 0);
    Append16(b, valueLength);
    Append16(b, type);
    AppendText16(b, key);
    // An empty value adds no padding; the children still start on a 4-byte boundary, counted from
    // the start of this node.
    if (!value.empty()) {
        Pad4(b);
        b.insert(b.end(), value.begin(), value.end());
    }
    for (const Bytes& child : children) {
        Pad4(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    // The length field has 16 bits, so no node, children included, may pass 65535 bytes.
    if (b.size() > 0xFFFF) throw BuildError("the version information is too large");
    Put16(&b[0], uint32_t(b.size()));
    return b;
}

// The only keys --version-info takes. A key typed in any case is stored under the spelling given
// here.
const char* const kVersionKeys[] = {"CompanyName",   "FileDescription", "FileVersion", "ProductName",
                                    "ProductVersion", "LegalCopyright", "Comments"};

// "a", "a.b", "a.b.c" or "a.b.c.d", each a number up to 65535, at the start
// of the text and followed by its end or a space.
bool LeadingVersion(const std::string& text, uint16_t parts[4]) {
    // Parts not given stay 0. Each part stops after 6 digits, and a 7th digit then fails the check
    // below. "1.2.3 beta" gives 1,2,3,0 and true; "70000", "1." and "1.2.3.4.5" give false.
    size_t at = 0;
    for (int part = 0; part < 4; ++part) parts[part] = 0;
    for (int part = 0;; ++part) {
        size_t start = at;
        uint32_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6) value = value * 10 + uint32_t(text[at++] - '0');
        if (at == start || value > 0xFFFF || (at < text.size() && text[at] >= '0' && text[at] <= '9')) return false;
        parts[part] = uint16_t(value);
        if (at == text.size() || text[at] == ' ') return true;
        if (text[at] != '.' || part == 3) return false;
        ++at;
    }
}

// A width or height of 0 in the icon directory means 256. Failures throw BuildError naming the
// image by its 1-based position.
void CheckIconBitmap(const IconImage& image, size_t index) {
    std::string which = "image " + std::to_string(index + 1);
    const Bytes& d = image.data;
    uint32_t width = image.width ? image.width : 256, height = image.height ? image.height : 256;
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (d.size() >= 8 && std::memcmp(d.data(), png, 8) == 0) {
        // In a PNG, IHDR's width and height are big-endian at bytes 16 and 20, so at least 33
        // bytes are needed.
        if (d.size() < 33 || std::memcmp(&d[12], "IHDR", 4) != 0) throw BuildError(which + " is a PNG image without its header");
        uint32_t w = uint32_t(d[16]) << 24 | uint32_t(d[17]) << 16 | uint32_t(d[18]) << 8 | d[19];
        uint32_t h = uint32_t(d[20]) << 24 | uint32_t(d[21]) << 16 | uint32_t(d[22]) << 8 | d[23];
        if (w != width || h != height)
            throw BuildError(which + " is a " + std::to_string(w) + "x" + std::to_string(h) + " PNG image, the directory says " +
                             std::to_string(width) + "x" + std::to_string(height));
        return;
    }
    // A bitmap must start with a header of at least 40 bytes that fits inside the image data.
    if (d.size() < 40 || Get32(d.data()) < 40 || Get32(d.data()) > d.size())
        throw BuildError(which + " is neither a bitmap with its header nor a PNG image");
    uint32_t headerSize = Get32(d.data());
    int32_t w = int32_t(Get32(&d[4])), h = int32_t(Get32(&d[8]));
    uint16_t planes = Get16(&d[12]), bits = Get16(&d[14]);
    uint32_t compression = Get32(&d[16]), used = Get32(&d[32]);
    // The bitmap's height counts the colour rows and the mask rows, so it must be twice the
    // directory's height.
    if (w != int32_t(width) || h != int32_t(2 * height))
        throw BuildError(which + "'s bitmap is " + std::to_string(w) + " by " + std::to_string(h) + ", the directory says " +
                         std::to_string(width) + "x" + std::to_string(height) + " (a bitmap counts its mask in its height)");
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        throw BuildError(which + " has " + std::to_string(bits) + " bits per pixel, which no icon uses");
    if (compression != 0) throw BuildError(which + " is a compressed bitmap, which icons do not use");
    // At up to 8 bits the palette defaults to 2^bits entries; deeper images have none unless
    // biClrUsed gives up to 256.
    uint64_t maxColours = bits <= 8 ? (1u << bits) : 0;
    if (bits <= 8 ? used > maxColours : used > 256) throw BuildError(which + " has more palette entries than its colours");
    uint64_t palette = 4ull * (used ? used : maxColours);
    // Rows are padded to 32 bits. A 32x32 4-bit image needs 40 + 64 + 512 + 128 = 744 bytes.
    uint64_t colourRows = (uint64_t(width) * bits + 31) / 32 * 4 * height, maskRows = (uint64_t(width) + 31) / 32 * 4 * height;
    if (uint64_t(headerSize) + palette + colourRows + maskRows > d.size())
        throw BuildError(which + " is shorter than its bitmap header says (" + std::to_string(d.size()) + " bytes)");
}

// Same output as PrintableUtf8: pairs are joined, and lone surrogates and control codes become
// '?'.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = '?';
        if (c < 0x20) out += '?';
        else if (c < 0x80) out += char(c);
        else if (c < 0x800) out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        else if (c < 0x10000) out += {char(0xE0 | c >> 12), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        else out += {char(0xF0 | c >> 18), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    }
    return out;
}

// One node of a version tree read back: false when it does not fit.
struct VersionNodeView {
    std::u16string key;
    // value, children and end are absolute offsets into the data; valueBytes is the value's length
    // in bytes.
    size_t value = 0, valueBytes = 0, children = 0, end = 0;
};
// limit is the end of the parent node. A node shorter than 6 bytes or reaching past limit ends the
// walk.
bool ReadVersionNode(const Bytes& d, size_t at, size_t limit, VersionNodeView& n) {
    if (at + 6 > limit) return false;
    size_t length = Get16(&d[at]);
    if (length < 6 || at + length > limit) return false;
    n.end = at + length;
    size_t valueLength = Get16(&d[at + 2]), type = Get16(&d[at + 4]);
    size_t p = at + 6;
    n.key.clear();
    // The key runs to its 0 unit or to the node's end; the terminator is then skipped and the
    // offset aligned to 4.
    for (; p + 2 <= n.end && Get16(&d[p]) != 0; p += 2) n.key += char16_t(Get16(&d[p]));
    p = AlignUp(p + 2, 4);
    n.value = std::min(p, n.end);
    // A text node (type 1) gives its value length in UTF-16 units, so it is doubled. Every offset
    // is then clipped to the node's end.
    n.valueBytes = std::min(type == 1 ? 2 * valueLength : valueLength, n.end - n.value);
    n.children = std::min<size_t>(AlignUp(n.value + n.valueBytes, 4), n.end);
    return true;
}

// The version resource as --check shows it: the binary versions, then each
// string.
void ListVersion(const Bytes& d, std::ostream& out) {
    VersionNodeView root;
    // The fixed part is 13 dwords, 52 bytes, and starts with the 0xFEEF04BD signature.
    if (!ReadVersionNode(d, 0, d.size(), root) || root.valueBytes < 52 || Get32(&d[root.value]) != 0xFEEF04BD) {
        out << "note: the version resource cannot be read\n";
        return;
    }
    // Each version is two dwords, most significant first; each dword holds two 16-bit parts, high
    // half first.
    auto version = [&](size_t at) {
        uint32_t ms = Get32(&d[at]), ls = Get32(&d[at + 4]);
        return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
               std::to_string(ls & 0xFFFF);
    };
    // The file version's dwords sit 8 bytes into the fixed part, after the signature and structure
    // version; the product version's sit at 16.
    out << "version: file " << version(root.value + 8) << ", product " << version(root.value + 16) << "\n";
    VersionNodeView info, table, text;
    // Every node is at least 6 bytes, so each loop moves forward and stops once a node no longer
    // fits its parent. Only StringFileInfo is walked; it is read as tables of strings.
    for (size_t at = root.children; ReadVersionNode(d, at, root.end, info); at = AlignUp(info.end, 4)) {
        if (info.key != u"StringFileInfo") continue;
        for (size_t t = info.children; ReadVersionNode(d, t, info.end, table); t = AlignUp(table.end, 4))
            for (size_t k = table.children; ReadVersionNode(d, k, table.end, text); k = AlignUp(text.end, 4)) {
                std::u16string value;
                // The value stops at its first 0 unit or at the end of its bytes, whichever comes
                // first.
                for (size_t v = text.value; v + 2 <= text.value + text.valueBytes && Get16(&d[v]) != 0; v += 2)
                    value += char16_t(Get16(&d[v]));
                out << "version: " << Utf8(text.key) << " = \"" << Utf8(value) << "\"\n";
            }
    }
}

}  // namespace

// Names compare by their UTF-16 units. As the map order in WriteResourceSection, this puts each
// directory's named entries first, which counts() there relies on.
bool operator<(const ResourceId& a, const ResourceId& b) {
    // Named entries come before numbered ones in a resource directory.
    if (a.name.empty() != b.name.empty()) return !a.name.empty();
    return a.name.empty() ? a.id < b.id : a.name < b.name;
}
bool operator==(const ResourceId& a, const ResourceId& b) { return a.id == b.id && a.name == b.name; }

// An image without a resource directory gives an empty list. A malformed tree throws BuildError.
std::vector<Resource> ReadResources(const Bytes& image) {
    PeImage pe = ParsePe(image, "the program");
    const PeOptionalHeader& o = pe.nt.optional;
    if (o.directoryCount <= PE_DIRECTORY_RESOURCE) return {};
    uint32_t root = o.directories[PE_DIRECTORY_RESOURCE].address;
    if (root == 0) return {};
    TreeReader tree(image, pe.sections, root);
    std::vector<Resource> out;
    // Three levels: type, name, language; the first two lead to directories,
    // the last to data entries.
    for (const PeResourceEntry& typeEntry : tree.Entries(0)) {
        // Type and name entries must point to subdirectories (high bit set); language entries must
        // point to data entries.
        if (!(typeEntry.offset & PE_RESOURCE_HIGH_BIT)) throw BuildError("the resource tree is not three levels deep");
        ResourceId type = tree.Id(typeEntry.name);
        for (const PeResourceEntry& nameEntry : tree.Entries(typeEntry.offset & ~PE_RESOURCE_HIGH_BIT)) {
            if (!(nameEntry.offset & PE_RESOURCE_HIGH_BIT)) throw BuildError("the resource tree is not three levels deep");
            ResourceId name = tree.Id(nameEntry.name);
            for (const PeResourceEntry& languageEntry : tree.Entries(nameEntry.offset & ~PE_RESOURCE_HIGH_BIT)) {
                if ((languageEntry.offset & PE_RESOURCE_HIGH_BIT) || languageEntry.name > 0xFFFF)
                    throw BuildError("the resource tree is more than three levels deep");
                // Checked before each append, so at most kMaxResources resources are returned.
                if (out.size() == kMaxResources) throw BuildError("the resource tree holds too many resources");
                PeResourceDataEntry entry;
                // The data entry's offset is relative to root, but its data address is an RVA of
                // its own, looked up through every section.
                PeDecodeResourceDataEntry(tree.At(uint64_t(root) + languageEntry.offset, PE_RESOURCE_DATA_ENTRY_SIZE), &entry);
                Resource r;
                r.type = type;
                r.name = name;
                r.language = uint16_t(languageEntry.name);
                r.codePage = entry.codePage;
                const uint8_t* data = tree.At(entry.address, entry.size);
                r.data.assign(data, data + entry.size);
                out.push_back(std::move(r));
            }
        }
    }
    return out;
}

// rva must be the virtual address the section will have, because each data entry stores an
// absolute RVA.
Bytes WriteResourceSection(const std::vector<Resource>& resources, uint32_t rva) {
    // type -> name -> language -> resource (a later one of the same three wins)
    std::map<ResourceId, std::map<ResourceId, std::map<uint16_t, const Resource*>>> tree;
    // A resource with the same type, name and language as an earlier one replaces it. The map
    // keeps pointers, so resources must live until the function returns.
    for (const Resource& r : resources) tree[r.type][r.name][r.language] = &r;

    // Sizes first: the directories, then the data entries, then the names,
    // then the data, each blob on an 8-byte boundary.
    constexpr size_t kDir = PE_RESOURCE_DIRECTORY_SIZE, kEntry = PE_RESOURCE_ENTRY_SIZE, kLeaf = PE_RESOURCE_DATA_ENTRY_SIZE;
    // directories counts the root and each type's and name's directory, every directory with room
    // for its entries.
    size_t directories = kDir + kEntry * tree.size(), leaves = 0, names = 0;
    auto nameSize = [](const ResourceId& id) { return id.name.empty() ? 0 : 2 + 2 * id.name.size(); };
    for (auto& [type, byName] : tree) {
        directories += kDir + kEntry * byName.size();
        names += nameSize(type);
        for (auto& [name, byLanguage] : byName) {
            directories += kDir + kEntry * byLanguage.size();
            names += nameSize(name);
            leaves += byLanguage.size();
        }
    }
    // Layout: all directories, then the data entries, then the names, then the data starting on an
    // 8-byte boundary.
    size_t leafStart = directories, nameStart = leafStart + kLeaf * leaves;
    size_t dataStart = AlignUp(nameStart + names, 8);
    size_t total = dataStart;
    for (auto& [type, byName] : tree)
        for (auto& [name, byLanguage] : byName)
            for (auto& [language, r] : byLanguage) total = AlignUp(total + r->data.size(), 8);
    if (total > 0x7FFFFFFF || uint64_t(rva) + total > 0x7FFFFFFF) throw BuildError("the resources are too large");

    Bytes out(total, 0);
    size_t nextDirectory = 0, nextLeaf = leafStart, nextName = nameStart, nextData = dataStart;
    // Takes the next directory offset and reserves room for its entries. Directories are claimed
    // in the same order their sizes were summed, so the total fits exactly.
    auto directory = [&](size_t namedCount, size_t numberedCount) {
        size_t at = nextDirectory;
        PeResourceDirectory d{};
        d.namedCount = uint16_t(namedCount);
        d.numberedCount = uint16_t(numberedCount);
        PeEncodeResourceDirectory(&out[at], &d);
        nextDirectory += kDir + kEntry * (namedCount + numberedCount);
        return at;
    };
    // A name is written as its unit count and units, with no terminator. Its offset, with the high
    // bit set, is relative to the section start, which is the tree root that TreeReader::Id reads
    // from.
    auto idField = [&](const ResourceId& id) -> uint32_t {
        if (id.name.empty()) return id.id;
        size_t at = nextName;
        LePut16(&out[at], uint32_t(id.name.size()));
        for (size_t i = 0; i < id.name.size(); ++i) LePut16(&out[at + 2 + 2 * i], id.name[i]);
        nextName += 2 + 2 * id.name.size();
        return PE_RESOURCE_HIGH_BIT | uint32_t(at);
    };
    auto counts = [](const auto& level) {
        size_t named = 0;
        for (auto& item : level) named += !item.first.name.empty();
        return std::make_pair(named, level.size() - named);
    };
    // Breadth first: the root, every type's directory, every name's.
    auto entry = [&](size_t& slot, uint32_t name, uint32_t offset) {
        PeResourceEntry e{name, offset};
        PeEncodeResourceEntry(&out[slot], &e);
        slot += kEntry;
    };
    // All type directories are claimed before any name directory; only then does the second loop
    // fill them.
    auto [typesNamed, typesNumbered] = counts(tree);
    size_t rootAt = directory(typesNamed, typesNumbered);
    std::vector<size_t> typeDirs;
    size_t slot = rootAt + kDir;
    for (auto& [type, byName] : tree) {
        auto [named, numbered] = counts(byName);
        size_t at = directory(named, numbered);
        typeDirs.push_back(at);
        entry(slot, idField(type), PE_RESOURCE_HIGH_BIT | uint32_t(at));
    }
    size_t typeIndex = 0;
    for (auto& [type, byName] : tree) {
        size_t nameSlot = typeDirs[typeIndex++] + kDir;
        for (auto& [name, byLanguage] : byName) {
            // Language directories hold only numbered entries.
            size_t at = directory(0, byLanguage.size());
            entry(nameSlot, idField(name), PE_RESOURCE_HIGH_BIT | uint32_t(at));
            size_t languageSlot = at + kDir;
            for (auto& [language, r] : byLanguage) {
                // A language entry's offset has no high bit set, marking it as a data entry and
                // not a directory.
                entry(languageSlot, language, uint32_t(nextLeaf));
                // The final 0 is the data entry's reserved field.
                PeResourceDataEntry leaf{rva + uint32_t(nextData), uint32_t(r->data.size()), r->codePage, 0};
                PeEncodeResourceDataEntry(&out[nextLeaf], &leaf);
                nextLeaf += kLeaf;
                std::copy(r->data.begin(), r->data.end(), out.begin() + nextData);
                nextData = AlignUp(nextData + r->data.size(), 8);
            }
        }
    }
    return out;
}

// The header's reserved word must be 0 and its type 1; type 2 is a cursor. Each directory entry is
// 16 bytes.
std::vector<IconImage> ParseIconFile(const Bytes& file) {
    if (file.size() < 6 || Get16(&file[0]) != 0) throw BuildError("not an icon file (it does not start as one)");
    if (Get16(&file[2]) != 1) throw BuildError(Get16(&file[2]) == 2 ? "a cursor file, not an icon file" : "not an icon file (wrong type field)");
    size_t count = Get16(&file[4]);
    if (count == 0) throw BuildError("the icon file holds no image");
    if (file.size() < 6 + 16 * count) throw BuildError("the icon file's directory of " + std::to_string(count) + " images is cut short");
    std::vector<IconImage> images;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = &file[6 + 16 * i];
        IconImage image;
        image.width = e[0];
        image.height = e[1];
        image.colours = e[2];
        image.planes = Get16(e + 4);
        image.bitCount = Get16(e + 6);
        uint64_t size = Get32(e + 8), offset = Get32(e + 12);
        if (size == 0) throw BuildError("image " + std::to_string(i + 1) + " is empty");
        // Image data may not start inside the directory or run past the end of the file.
        if (offset < 6 + 16 * count || offset + size > file.size())
            throw BuildError("image " + std::to_string(i + 1) + " lies outside the icon file");
        image.data.assign(file.begin() + size_t(offset), file.begin() + size_t(offset + size));
        CheckIconBitmap(image, i);
        // The group directory tells Windows the depth of each image; an .ico
        // may leave it 0.
        if (image.planes == 0) image.planes = 1;
        // A PNG is taken as 32-bit; a bitmap gives its depth in the header word at offset 14.
        if (image.bitCount == 0) image.bitCount = image.data[0] == 0x89 ? 32 : Get16(&image.data[14]);
        images.push_back(std::move(image));
    }
    return images;
}

void AddVersionSetting(VersionInfo& info, const std::string& keyValue) {
    // The split is at the first '=', so a value may itself contain '='.
    size_t equals = keyValue.find('=');
    if (equals == std::string::npos) throw BuildError("--version-info takes KEY=VALUE, not \"" + keyValue + "\"");
    std::string key = keyValue.substr(0, equals), value = keyValue.substr(equals + 1);
    const char* known = nullptr;
    for (const char* k : kVersionKeys)
        if (key.size() == std::strlen(k) && std::equal(key.begin(), key.end(), k, [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            known = k;
    if (!known) {
        std::string list;
        for (const char* k : kVersionKeys) list += std::string(list.empty() ? "" : ", ") + k;
        throw BuildError("--version-info: unknown key \"" + key + "\" (known: " + list + ")");
    }
    // The length limit counts UTF-16 units, not bytes.
    std::u16string wide;
    if (value.empty()) throw BuildError(std::string("--version-info ") + known + " needs a value");
    if (!Utf16(value, wide)) throw BuildError(std::string("--version-info ") + known + ": the value is not UTF-8 text");
    if (wide.size() > kMaxVersionValue) throw BuildError(std::string("--version-info ") + known + ": the value is longer than 1024 characters");
    bool file = std::strcmp(known, "FileVersion") == 0, product = std::strcmp(known, "ProductVersion") == 0;
    // For FileVersion and ProductVersion the numbers go into the fixed part, and the whole text is
    // still kept as the string.
    if (file || product) {
        uint16_t parts[4];
        if (!LeadingVersion(value, parts))
            throw BuildError(std::string("--version-info ") + known + ": \"" + value +
                             "\" does not start with a version a.b.c.d (1 to 4 numbers of 0 to 65535)");
        std::copy(parts, parts + 4, file ? info.fileVersion : info.productVersion);
    }
    // A key given twice keeps its first position and its latest value.
    for (auto& kv : info.strings)
        if (kv.first == known) {
            kv.second = value;
            return;
        }
    info.strings.emplace_back(known, value);
}

// FileDescription defaults to the built-in text, placed first, and OriginalFilename is added last
// when given.
Bytes MakeVersionResource(const VersionInfo& info, const std::string& originalFilename) {
    std::vector<std::pair<std::string, std::string>> strings = info.strings;
    bool haveDescription = false;
    for (auto& kv : strings) haveDescription |= kv.first == "FileDescription";
    if (!haveDescription) strings.insert(strings.begin(), {"FileDescription", kDefaultDescription});
    if (!originalFilename.empty()) strings.emplace_back("OriginalFilename", originalFilename);

    std::vector<Bytes> table;
    for (auto& [key, value] : strings) {
        std::u16string wide;
        if (!Utf16(value, wide)) throw BuildError(key + " is not UTF-8 text");
        Bytes text;
        AppendText16(text, wide);
        // The text's value length counts UTF-16 units including the terminator.
        table.push_back(VersionNode(Ascii16(key.c_str()), text, uint16_t(wide.size() + 1), 1, {}));
    }
    Bytes stringTable = VersionNode(u"040904B0", {}, 0, 1, table);
    Bytes stringFileInfo = VersionNode(u"StringFileInfo", {}, 0, 1, {stringTable});
    Bytes translation;
    Append16(translation, kVersionLanguage);
    Append16(translation, kUnicodeCodePage);
    // The Translation value is binary (type 0): the language and the code page, 4 bytes.
    Bytes var = VersionNode(u"Translation", translation, 4, 0, {});
    Bytes varFileInfo = VersionNode(u"VarFileInfo", {}, 0, 1, {var});

    // 13 dwords, the 52 bytes ListVersion requires of a version resource.
    Bytes fixed;
    Append32(fixed, 0xFEEF04BD);  // signature
    Append32(fixed, 0x00010000);  // structure version 1.0
    Append32(fixed, uint32_t(info.fileVersion[0]) << 16 | info.fileVersion[1]);
    Append32(fixed, uint32_t(info.fileVersion[2]) << 16 | info.fileVersion[3]);
    Append32(fixed, uint32_t(info.productVersion[0]) << 16 | info.productVersion[1]);
    Append32(fixed, uint32_t(info.productVersion[2]) << 16 | info.productVersion[3]);
    Append32(fixed, 0x3F);  // flags mask
    Append32(fixed, 0);     // flags
    Append32(fixed, 0x4);   // 32-bit Windows
    Append32(fixed, 0x1);   // an application
    Append32(fixed, 0);     // subtype
    Append32(fixed, 0);     // date
    Append32(fixed, 0);
    return VersionNode(u"VS_VERSION_INFO", fixed, uint16_t(fixed.size()), 0, {stringFileInfo, varFileInfo});
}

Bytes LayOutResources(const Bytes& stub, const ResourceRequest& request) {
    PeImage pe = ParsePe(stub, "stub");
    std::vector<Resource> resources;
    try {
        // The stub's resource errors are passed on with the stub named as their source.
        resources = ReadResources(stub);
    } catch (const BuildError& e) {
        throw BuildError(std::string("stub's resources cannot be read: ") + e.what());
    }

    // The icon: the stub's group and its images give way to the publisher's,
    // under the group's number and language, so that the program still finds
    // it as its icon 1.
    uint16_t iconLanguage = kVersionLanguage;
    ResourceId groupName;
    groupName.id = 1;
    for (const Resource& r : resources)
        if (r.type.id == kResGroupIcon && r.type.name.empty()) {
            iconLanguage = r.language;
            groupName = r.name;
            break;
        }
    std::vector<Resource> kept;
    for (Resource& r : resources) {
        bool icon = r.type.name.empty() && (r.type.id == kResIcon || r.type.id == kResGroupIcon);
        bool version = r.type.name.empty() && r.type.id == kResVersion;
        // The stub's version resource is always replaced; its icons are dropped only when a new
        // icon is given, so new icon numbers 1..n cannot clash with old ones.
        if (version || (icon && !request.icon.empty())) continue;
        kept.push_back(std::move(r));
    }
    if (!request.icon.empty()) {
        // The group's image count is a 16-bit field.
        if (request.icon.size() > 0xFFFF) throw BuildError("the icon holds too many images");
        Resource group;
        group.type.id = kResGroupIcon;
        group.name = groupName;
        group.language = iconLanguage;
        // The group header holds a reserved 0, the type 1 and the image count. Each 14-byte entry
        // then repeats the directory fields, the image size, and the ICON number that the image
        // was given.
        Append16(group.data, 0);
        Append16(group.data, 1);
        Append16(group.data, uint32_t(request.icon.size()));
        for (size_t i = 0; i < request.icon.size(); ++i) {
            const IconImage& image = request.icon[i];
            Resource r;
            r.type.id = kResIcon;
            r.name.id = uint16_t(i + 1);
            r.language = iconLanguage;
            r.data = image.data;
            kept.push_back(std::move(r));
            group.data.push_back(image.width);
            group.data.push_back(image.height);
            group.data.push_back(image.colours);
            group.data.push_back(0);
            Append16(group.data, image.planes);
            Append16(group.data, image.bitCount);
            Append32(group.data, uint32_t(image.data.size()));
            Append16(group.data, uint32_t(i + 1));
        }
        kept.push_back(std::move(group));
    }
    Resource version;
    version.type.id = kResVersion;
    version.name.id = 1;
    version.language = kVersionLanguage;
    version.data = MakeVersionResource(request.version, request.originalFilename);
    kept.push_back(std::move(version));

    // Where the section goes: the stub's own resource section when it is
    // the last one, holds nothing else and ends the file; else a new one
    // after the last, which needs a header slot besides the one kept for
    // the settings section.
    const PeOptionalHeader& o = pe.nt.optional;
    if (o.directoryCount <= PE_DIRECTORY_RESOURCE) throw BuildError("stub has no resource directory entry");
    uint32_t oldRoot = o.directories[PE_DIRECTORY_RESOURCE].address;
    const PeSectionHeader& last = pe.sections.back();
    LastSection section;
    section.name = kResourceSectionName;
    // The stub's section is rewritten in place only when it is the resource section at the root
    // RVA, and is last both in the file and in memory.
    section.replaceLast = oldRoot != 0 && oldRoot == last.virtualAddress && pe.Named(last, kResourceSectionName) &&
                          uint64_t(last.rawPointer) + last.rawSize == pe.rawEnd &&
                          uint64_t(last.virtualAddress) + std::max(last.rawSize, last.virtualSize) == pe.VirtualEnd();
    // AddSettingsSection later needs a zeroed 40-byte header slot after the table, so one is set
    // aside here.
    section.spareHeaders = 1;
    // WriteResourceSection takes the section's address because its data entries store absolute
    // RVAs.
    section.contents = [&](uint32_t virtualAddress) {
        Bytes contents = WriteResourceSection(kept, virtualAddress);
        // AddSettingsSection requires the signature exactly once in the file, so new resource
        // bytes may not contain it.
        if (!FindConfigSignature(contents).empty())
            throw BuildError("the icon or the version information holds the bytes of the configuration signature");
        return contents;
    };
    PlacedSection placed;
    Bytes out = SetLastSection(stub, section, &placed);
    PeNtHeaders nt;
    PeDecodeNtHeaders(&out[pe.lfanew], &nt);
    // The resource directory is set to the placed section's address and size; the other NT header
    // fields stay as decoded.
    nt.optional.directories[PE_DIRECTORY_RESOURCE] = PeDataDirectory{placed.virtualAddress, placed.virtualSize};
    PeEncodeNtHeaders(&out[pe.lfanew], &nt);
    return out;
}

// A tree that cannot be read is reported as a note and does not throw.
void ListResources(const Bytes& image, std::ostream& out) {
    std::vector<Resource> resources;
    try {
        resources = ReadResources(image);
    } catch (const BuildError& e) {
        out << "note: the resources cannot be read: " << e.what() << "\n";
        return;
    }
    if (resources.empty()) out << "resources: none\n";
    for (const Resource& r : resources) {
        out << "resource: " << TypeName(r.type) << " " << IdText(r.name) << " language " << r.language << ", " << r.data.size()
            << " bytes";
        // A bitmap's height is halved to leave out its mask; an image starting with 0x89 is shown
        // as PNG.
        if (r.type.name.empty() && r.type.id == kResIcon && r.data.size() >= 24) {
            if (r.data[0] == 0x89) out << " (PNG)";
            else if (r.data.size() >= 16 && Get32(r.data.data()) >= 40)
                out << " (" << Get32(&r.data[4]) << "x" << Get32(&r.data[8]) / 2 << ", " << Get16(&r.data[14]) << "-bit)";
        }
        out << "\n";
    }
    // Version details follow the full resource list.
    for (const Resource& r : resources)
        if (r.type.name.empty() && r.type.id == kResVersion) ListVersion(r.data, out);
}

}  // namespace sfxbuild
