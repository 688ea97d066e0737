// pe_resource_tree.cpp -- reading and writing resource trees.
#include "pe/pe_resource_tree.h"

#include <map>
#include <utility>

#include "pe/pe_image.h"

namespace sfxbuild {

namespace {

// kMaxResources caps how many resources ReadResources returns. kMaxEntriesRead caps the directory
// entries it visits, counting a shared directory every time it is reached.
constexpr size_t kMaxResources = 4096, kMaxEntriesRead = 1u << 16;

// Used here with 8 to place each data blob on an 8-byte boundary.
uint64_t AlignUp(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Reads the tree through relative virtual addresses, each range checked
// against the raw data of the section that holds it.
class TreeReader {
public:
    // root is the resource directory's address. Directory, name and data-entry offsets in the tree
    // are relative to it, while a data entry's own address is a full one.
    TreeReader(const Bytes& image, const std::vector<PeSectionHeader>& sections, uint32_t root)
        : image_(image), sections_(sections), root_(root) {}

    // Returns a pointer for the first section whose raw data wholly holds the range; a range in a
    // section's memory-only tail is refused. Example: a section at 0x3000 with raw 0x400 at file
    // offset 0x2C00 maps rva 0x3010 with length 0x10 to file offset 0x2C10.
    const uint8_t* At(uint64_t rva, uint64_t length) const {
        for (const PeSectionHeader& s : sections_) {
            if (rva < s.virtualAddress) continue;
            uint64_t into = rva - s.virtualAddress;
            if (into + length <= s.rawSize && uint64_t(s.rawPointer) + s.rawSize <= image_.size())
                return &image_[size_t(s.rawPointer + into)];
        }
        throw BuildError("the resource tree points outside the file's sections");
    }

    // Without the high bit, the field is a number that must fit 16 bits. With it, the low bits
    // give an offset from the root to a 16-bit length followed by that many UTF-16LE units. The
    // length is read first so the character range can be checked.
    ResourceId Id(uint32_t field) const {
        ResourceId id;
        if (!(field & PE_RESOURCE_HIGH_BIT)) {
            if (field > 0xFFFF) throw BuildError("a resource number is out of range");
            id.id = uint16_t(field);
            return id;
        }
        uint64_t rva = uint64_t(root_) + (field & ~PE_RESOURCE_HIGH_BIT);
        size_t length = LeGet16(At(rva, 2));
        // An empty name is refused because ResourceId treats an empty name as a numbered id.
        if (length == 0) throw BuildError("a resource has an empty name");
        const uint8_t* chars = At(rva + 2, 2 * uint64_t(length));
        for (size_t i = 0; i < length; ++i) id.name += char16_t(LeGet16(chars + 2 * i));
        return id;
    }

    // The entries of the directory at offset.
    std::vector<PeResourceEntry> Entries(uint32_t offset) const {
        PeResourceDirectory dir;
        PeDecodeResourceDirectory(At(uint64_t(root_) + offset, PE_RESOURCE_DIRECTORY_SIZE), &dir);
        // Named and numbered entries lie together right after the directory header.
        size_t count = size_t(dir.namedCount) + dir.numberedCount;
        // Directories may share their entries; a bound on all the entries
        // read keeps a crafted tree from taking forever.
        visited_ += count + 1;
        if (visited_ > kMaxEntriesRead) throw BuildError("the resource tree is too large");
        const uint8_t* entries =
            At(uint64_t(root_) + offset + PE_RESOURCE_DIRECTORY_SIZE, PE_RESOURCE_ENTRY_SIZE * uint64_t(count));
        std::vector<PeResourceEntry> out(count);
        for (size_t i = 0; i < count; ++i) PeDecodeResourceEntry(entries + PE_RESOURCE_ENTRY_SIZE * i, &out[i]);
        return out;
    }

private:
    const Bytes& image_;
    const std::vector<PeSectionHeader>& sections_;
    uint32_t root_;
    // Mutable so the const reading methods can keep the running count across all calls on one
    // reader.
    mutable size_t visited_ = 0;
};

}  // namespace

// Named ids sort before numbered ones; names compare by UTF-16 units and numbers numerically. The
// maps in WriteResourceSection rely on this order to put named entries first in every directory.
bool operator<(const ResourceId& a, const ResourceId& b) {
    // Named entries come before numbered ones in a resource directory.
    if (a.name.empty() != b.name.empty()) return !a.name.empty();
    return a.name.empty() ? a.id < b.id : a.name < b.name;
}
// Both fields are compared, so a named id equals another only if its number field matches too.
bool operator==(const ResourceId& a, const ResourceId& b) { return a.id == b.id && a.name == b.name; }

std::string ResourceIdText(const ResourceId& id) {
    if (id.name.empty()) return std::to_string(id.id);
    std::string out = "\"";
    // Any unit outside printable ASCII becomes '?'. Example: a name holding L, O, G, O and U+00A9
    // prints as "LOGO?" in quotes.
    for (char16_t c : id.name) out += c < 0x80 && c >= 0x20 ? char(c) : '?';
    return out + "\"";
}

// A named type is quoted like any name; the four known numbered types get their names, and any
// other prints as its number.
std::string ResourceTypeText(const ResourceId& type) {
    if (!type.name.empty()) return ResourceIdText(type);
    switch (type.id) {
        case kResIcon:
            return "ICON";
        case kResGroupIcon:
            return "GROUP_ICON";
        case kResVersion:
            return "VERSION";
        case kResManifest:
            return "MANIFEST";
        default:
            return std::to_string(type.id);
    }
}

std::vector<Resource> ReadResources(const Bytes& image) {
    PeImage pe = ParsePe(image, "the program");
    const PeOptionalHeader& o = pe.nt.optional;
    // An image with no resource slot, or a zero address in it, has no resources; any other fault
    // throws.
    if (o.directoryCount <= PE_DIRECTORY_RESOURCE) return {};
    uint32_t root = o.directories[PE_DIRECTORY_RESOURCE].address;
    if (root == 0) return {};
    TreeReader tree(image, pe.sections, root);
    std::vector<Resource> out;
    // Three levels: type, name, language; the first two lead to directories,
    // the last to data entries.
    for (const PeResourceEntry& typeEntry : tree.Entries(0)) {
        // The high bit marks a subdirectory: type and name entries must carry it, and language
        // entries must not.
        if (!(typeEntry.offset & PE_RESOURCE_HIGH_BIT)) throw BuildError("the resource tree is not three levels deep");
        ResourceId type = tree.Id(typeEntry.name);
        for (const PeResourceEntry& nameEntry : tree.Entries(typeEntry.offset & ~PE_RESOURCE_HIGH_BIT)) {
            if (!(nameEntry.offset & PE_RESOURCE_HIGH_BIT))
                throw BuildError("the resource tree is not three levels deep");
            ResourceId name = tree.Id(nameEntry.name);
            for (const PeResourceEntry& languageEntry : tree.Entries(nameEntry.offset & ~PE_RESOURCE_HIGH_BIT)) {
                // A language id must fit 16 bits because Resource stores it as uint16_t.
                if ((languageEntry.offset & PE_RESOURCE_HIGH_BIT) || languageEntry.name > 0xFFFF)
                    throw BuildError("the resource tree is more than three levels deep");
                // Checked before each addition, so the list stops at kMaxResources.
                if (out.size() == kMaxResources) throw BuildError("the resource tree holds too many resources");
                PeResourceDataEntry entry;
                // The data entry's offset is relative to the root, but its address field is a full
                // address, so At is called without root.
                PeDecodeResourceDataEntry(tree.At(uint64_t(root) + languageEntry.offset, PE_RESOURCE_DATA_ENTRY_SIZE),
                                          &entry);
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

// Output order is all directories breadth first, then the data entries, then the names, then the
// data. Offsets inside the tree are relative to the section start, which is the root; data
// addresses add rva.
Bytes WriteResourceSection(const std::vector<Resource>& resources, uint32_t rva) {
    // type -> name -> language -> resource (a later one of the same three wins)
    std::map<ResourceId, std::map<ResourceId, std::map<uint16_t, const Resource*>>> tree;
    // The maps sort by operator<, so named ids lead at every level.
    for (const Resource& r : resources) tree[r.type][r.name][r.language] = &r;

    // Sizes first: the directories, then the data entries, then the names,
    // then the data, each blob on an 8-byte boundary.
    constexpr size_t kDir = PE_RESOURCE_DIRECTORY_SIZE, kEntry = PE_RESOURCE_ENTRY_SIZE,
                     kLeaf = PE_RESOURCE_DATA_ENTRY_SIZE;
    // The root's header plus one entry per type, then one header and its entries per type and per
    // name. Example: two types with one name and one language each need (kDir+2·kEntry) +
    // 2·(kDir+kEntry) + 2·(kDir+kEntry).
    size_t directories = kDir + kEntry * tree.size(), leaves = 0, names = 0;
    // A name takes a 16-bit length plus two bytes per unit; a number takes no name space.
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
    size_t leafStart = directories, nameStart = leafStart + kLeaf * leaves;
    // Names are packed unpadded, and only their block is rounded up to 8. Example: names ending at
    // 0x8A put the data at 0x90.
    size_t dataStart = AlignUp(nameStart + names, 8);
    size_t total = dataStart;
    for (auto& [type, byName] : tree)
        for (auto& [name, byLanguage] : byName)
            for (auto& [language, r] : byLanguage) total = AlignUp(total + r->data.size(), 8);
    // Keeps every uint32_t cast of an offset and of rva plus an offset in range.
    if (total > 0x7FFFFFFF || uint64_t(rva) + total > 0x7FFFFFFF) throw BuildError("the resources are too large");

    Bytes out(total, 0);
    size_t nextDirectory = 0, nextLeaf = leafStart, nextName = nameStart, nextData = dataStart;
    // Writes a header at the next directory position, reserves room for its entries and returns
    // its offset; the entries are filled later through a slot cursor. The call order (root, every
    // type, every name) matches the sizing pass.
    auto directory = [&](size_t namedCount, size_t numberedCount) {
        size_t at = nextDirectory;
        PeResourceDirectory d{};
        d.namedCount = uint16_t(namedCount);
        d.numberedCount = uint16_t(numberedCount);
        PeEncodeResourceDirectory(&out[at], &d);
        nextDirectory += kDir + kEntry * (namedCount + numberedCount);
        return at;
    };
    // Each call writes a fresh copy of a name at the next name position, types first and then
    // names, matching what nameSize counted.
    auto idField = [&](const ResourceId& id) -> uint32_t {
        if (id.name.empty()) return id.id;
        size_t at = nextName;
        LePut16(&out[at], uint32_t(id.name.size()));
        for (size_t i = 0; i < id.name.size(); ++i) LePut16(&out[at + 2 + 2 * i], id.name[i]);
        nextName += 2 + 2 * id.name.size();
        return PE_RESOURCE_HIGH_BIT | uint32_t(at);
    };
    // Because each level is sorted with named ids first, the named count covers exactly its
    // leading entries.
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
    auto [typesNamed, typesNumbered] = counts(tree);
    size_t rootAt = directory(typesNamed, typesNumbered);
    std::vector<size_t> typeDirs;
    size_t slot = rootAt + kDir;
    // All type directories are placed before any name directory, giving breadth-first order.
    // typeDirs keeps their offsets so the second pass can fill their entries.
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
            // A language directory holds only numbered entries.
            size_t at = directory(0, byLanguage.size());
            entry(nameSlot, idField(name), PE_RESOURCE_HIGH_BIT | uint32_t(at));
            size_t languageSlot = at + kDir;
            for (auto& [language, r] : byLanguage) {
                // The language entry points at its data entry without the high bit, which marks it
                // as a leaf. The data entry's address is rva plus the datum's offset.
                entry(languageSlot, language, uint32_t(nextLeaf));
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

}  // namespace sfxbuild
