// pe_image.cpp -- reading the stub's headers and setting its last section.
#include "pe/pe_image.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pe/sfx_settings.h"

namespace sfxbuild {

namespace {

// Upper bound for every end the builder produces. SetLastSection refuses any section whose file
// offset plus raw size, or address plus raw size, passes it. Its uint32_t casts rely on this
// bound.
constexpr uint64_t kLargestImage = 0x7FFFFFFF;

// True only when exactly one bit is set, and zero is rejected. Example: 0x200 & 0x1FF is 0, so
// true; 0x300 & 0x2FF is 0x200, so false.
bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }
// Rounds v up to a multiple of a, which must not be zero. Example: v=0x1234 and a=0x200 give
// 0x1433/0x200*0x200 = 0x1400. The 64-bit type keeps a value near 4 GiB from wrapping.
uint64_t AlignUp(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }

}  // namespace

// Uses the larger of raw and virtual size for each section, since either may reach further in
// memory. Every section is checked because the table need not be in address order. Example:
// sections at 0x1000 (raw 0x800, virtual 0x1200) and 0x3000 (raw 0x400, virtual 0x300) end at
// 0x3400.
uint64_t PeImage::VirtualEnd() const {
    uint64_t end = 0;
    for (const PeSectionHeader& s : sections)
        end = std::max<uint64_t>(end, uint64_t(s.virtualAddress) + std::max(s.rawSize, s.virtualSize));
    return end;
}

// Starts at SizeOfHeaders and lowers it to the earliest raw data of any section that has some. A
// section with no raw data has a pointer that is ignored here.
uint64_t PeImage::HeaderRoom() const {
    uint64_t room = nt.optional.sizeOfHeaders;
    for (const PeSectionHeader& s : sections)
        if (s.rawSize) room = std::min<uint64_t>(room, s.rawPointer);
    return room;
}

bool PeImage::Named(const PeSectionHeader& s, const uint8_t name[8]) const {
    return std::memcmp(s.name, name, sizeof s.name) == 0;
}

// Each refusal throws; the lambda's return type only lets the checks read as return statements.
// The checks run in an order that makes every later read safe: the MZ header before the lfanew
// field, the NT headers before decoding them, and the table's extent before its entries.
PeImage ParsePe(const Bytes& file, const char* what) {
    std::string name(what);
    auto refuse = [&](const std::string& why) -> PeImage {
        throw BuildError(name + " is not a usable 32-bit Windows program: " + why);
    };
    PeImage pe;
    if (file.size() < PE_DOS_HEADER_SIZE || file[0] != PE_DOS_MAGIC0 || file[1] != PE_DOS_MAGIC1)
        return refuse("no MZ header");
    pe.lfanew = LeGet32(&file[PE_LFANEW_OFFSET]);
    // Tested as a subtraction after the first comparison, so an lfanew near 4 GiB cannot wrap a
    // sum.
    if (pe.lfanew > file.size() || file.size() - pe.lfanew < PE_NT_HEADERS_SIZE)
        return refuse("PE headers lie beyond the end of the file");
    PeDecodeNtHeaders(&file[pe.lfanew], &pe.nt);
    const PeFileHeader& f = pe.nt.file;
    const PeOptionalHeader& o = pe.nt.optional;
    if (std::memcmp(pe.nt.signature, "PE\0\0", PE_SIGNATURE_SIZE) != 0) return refuse("no PE signature");
    if (f.machine != PE_MACHINE_I386) return refuse("not built for i386");
    if (f.optionalHeaderSize != PE_OPTIONAL_HEADER_SIZE) return refuse("optional header is not the 224-byte PE32 form");
    if (o.magic != PE_OPTIONAL_MAGIC_PE32) return refuse("not a PE32 optional header");
    // Power-of-two alignments keep AlignUp's divisor nonzero, and a section alignment below the
    // file alignment is refused.
    if (!PowerOfTwo(o.fileAlignment) || !PowerOfTwo(o.sectionAlignment) || o.sectionAlignment < o.fileAlignment)
        return refuse("bad file or section alignment");
    pe.sectionTable = pe.lfanew + PE_NT_HEADERS_SIZE;
    // The table end is computed in 64 bits and must lie both in the file and inside SizeOfHeaders.
    // An empty table is refused because later code takes sections.back().
    uint64_t tableEnd = uint64_t(pe.sectionTable) + uint64_t(f.sectionCount) * PE_SECTION_HEADER_SIZE;
    if (f.sectionCount == 0 || tableEnd > file.size() || tableEnd > o.sizeOfHeaders) return refuse("bad section table");
    // rawEnd starts at the headers' end and grows to the furthest section data. Bytes beyond it,
    // such as a symbol table or signature, fall outside the program.
    pe.rawEnd = o.sizeOfHeaders;
    for (unsigned i = 0; i < f.sectionCount; ++i) {
        PeSectionHeader s;
        PeDecodeSectionHeader(&file[pe.sectionTable + i * PE_SECTION_HEADER_SIZE], &s);
        pe.sections.push_back(s);
        // A section with no raw data stays in the list but is neither range-checked nor counted
        // toward rawEnd.
        if (s.rawSize == 0) continue;
        if (uint64_t(s.rawPointer) + s.rawSize > file.size())
            return refuse("a section's raw data lies beyond the end of the file");
        pe.rawEnd = std::max<uint64_t>(pe.rawEnd, uint64_t(s.rawPointer) + s.rawSize);
    }
    return pe;
}

std::vector<size_t> FindConfigSignature(const Bytes& bytes) {
    std::vector<size_t> found;
    // Every offset is tried in turn, so overlapping occurrences are all reported, in ascending
    // order.
    for (size_t at = 0; at + sizeof kConfigSignature <= bytes.size(); ++at)
        if (std::memcmp(&bytes[at], kConfigSignature, sizeof kConfigSignature) == 0) found.push_back(at);
    return found;
}

bool IsFinishedSelfExtractor(ByteSource& file) {
    constexpr size_t kProgramSearch = 1u << 20;
    uint8_t mz[2];
    // Only two bytes are read first, so a file that is not a program costs one small read.
    if (!file.Read(0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z') return false;  // most files end here
    Bytes head(size_t(std::min<uint64_t>(file.Size(), kProgramSearch)));
    if (!file.Read(0, head.data(), head.size())) return false;
    for (size_t at : FindConfigSignature(head)) {
        // Offsets ascend, so once one record would run past the buffer, every later one would too.
        if (at + kConfigSize > head.size()) break;
        SfxConfig c = LoadConfig(&head[at]);
        // A match counts only when the record is complete and its archive start lies after the
        // record and no further than the file's end; otherwise the next occurrence is tried.
        if (c.completeMarker == kCompleteMarkerValue && c.archiveStart >= at + kConfigSize &&
            c.archiveStart <= file.Size())
            return true;
    }
    return false;
}

Bytes SetLastSection(const Bytes& image, const LastSection& section, PlacedSection* placed) {
    PeImage pe = ParsePe(image, "stub");
    PeNtHeaders nt = pe.nt;
    PeOptionalHeader& o = nt.optional;

    // The copy is cut at rawEnd. Header fields that point at or past the cut are cleared so they
    // cannot point into the new section's bytes.
    Bytes out(image.begin(), image.begin() + size_t(pe.rawEnd));
    if (nt.file.symbolTable >= pe.rawEnd) nt.file.symbolTable = nt.file.symbolCount = 0;
    // The security directory holds a file offset, not an address, which is why it is compared with
    // rawEnd.
    if (o.directoryCount > PE_DIRECTORY_SECURITY && o.directories[PE_DIRECTORY_SECURITY].address >= pe.rawEnd)
        o.directories[PE_DIRECTORY_SECURITY] = PeDataDirectory{0, 0};

    size_t header;
    uint64_t rawPointer, virtualAddress;
    uint32_t oldRawSize = 0;
    if (section.replaceLast) {
        const PeSectionHeader& last = pe.sections.back();
        // The last section's raw data and memory are both reused, so it must end the file data and
        // the address space; otherwise the write would cut off or overlap another section.
        if (uint64_t(last.rawPointer) + last.rawSize != pe.rawEnd ||
            uint64_t(last.virtualAddress) + std::max(last.rawSize, last.virtualSize) != pe.VirtualEnd())
            throw BuildError("stub's last section does not end the image");
        header = pe.sectionTable + (pe.sections.size() - 1) * PE_SECTION_HEADER_SIZE;
        rawPointer = last.rawPointer;
        virtualAddress = last.virtualAddress;
        oldRawSize = last.rawSize;
    } else {
        // An appended section takes the slot after the table, raw data at the next file-alignment
        // boundary after rawEnd, and the next section-aligned address. Example: rawEnd 0x5A00 with
        // alignment 0x200 stays 0x5A00; VirtualEnd 0x7100 with alignment 0x1000 becomes 0x8000.
        header = pe.sectionTable + pe.sections.size() * PE_SECTION_HEADER_SIZE;
        rawPointer = AlignUp(pe.rawEnd, o.fileAlignment);
        virtualAddress = AlignUp(pe.VirtualEnd(), o.sectionAlignment);
    }
    // The header's own slot and the spare ones stay empty header room.
    size_t slots = (section.replaceLast ? 0 : 1) + section.spareHeaders;
    // Counted from the end of the current table: a replacement's slot is already in it, so only
    // spares are asked for. The slots must fit below HeaderRoom and be all zero, so writing a
    // header never overwrites anything.
    size_t slotsFrom = pe.sectionTable + pe.sections.size() * PE_SECTION_HEADER_SIZE;
    std::string headers = std::to_string(slots) + (slots == 1 ? " more section header" : " more section headers");
    if (slotsFrom + slots * PE_SECTION_HEADER_SIZE > pe.HeaderRoom())
        throw BuildError("stub has no room for " + headers);
    for (size_t i = slotsFrom; i < slotsFrom + slots * PE_SECTION_HEADER_SIZE; ++i)
        if (out[i] != 0) throw BuildError("stub has no free room for " + headers + " (the slack is not empty)");
    // Checked before contents is called, because its uint32_t argument must not be truncated.
    if (virtualAddress > kLargestImage) throw BuildError("stub is too large");

    // The contents are built only after the address is fixed, because a resource section's data
    // entries hold addresses.
    Bytes contents = section.contents(uint32_t(virtualAddress));
    // Empty contents still get one alignment block, so the section always has raw data.
    uint64_t rawSize = AlignUp(std::max<size_t>(contents.size(), 1), o.fileAlignment);
    if (rawPointer + rawSize > kLargestImage || virtualAddress + rawSize > kLargestImage)
        throw BuildError("stub is too large");
    // Truncates or zero-pads to the section's start, appends the contents, then zero-fills to the
    // aligned raw size.
    out.resize(size_t(rawPointer), 0);
    out.insert(out.end(), contents.begin(), contents.end());
    out.resize(size_t(rawPointer + rawSize), 0);

    PeSectionHeader s{};
    std::memcpy(s.name, section.name, sizeof s.name);
    // The virtual size is the unpadded content size; the raw size is the padded one.
    s.virtualSize = uint32_t(contents.size());
    s.virtualAddress = uint32_t(virtualAddress);
    s.rawSize = uint32_t(rawSize);
    s.rawPointer = uint32_t(rawPointer);
    s.characteristics = PE_SECTION_INITIALISED_DATA | PE_SECTION_READ;
    PeEncodeSectionHeader(&out[header], &s);
    if (!section.replaceLast) nt.file.sectionCount = uint16_t(nt.file.sectionCount + 1);
    // Uses rawSize, which is never below virtualSize, rounded up to the section alignment.
    o.sizeOfImage = uint32_t(AlignUp(virtualAddress + rawSize, o.sectionAlignment));
    // Takes off the replaced section's raw size (0 when appending) and adds the new one.
    o.sizeOfInitializedData = o.sizeOfInitializedData - oldRawSize + uint32_t(rawSize);
    o.checkSum = 0;
    PeEncodeNtHeaders(&out[pe.lfanew], &nt);
    if (placed) *placed = PlacedSection{s.virtualAddress, s.rawPointer, s.rawSize, s.virtualSize};
    return out;
}

PreparedStub AddSettingsSection(const Bytes& stub, const Bytes& settingsBlock) {
    PeImage pe = ParsePe(stub, "stub");
    // A stub that already has the settings section is refused, so the section is never added
    // twice.
    for (const PeSectionHeader& s : pe.sections)
        if (pe.Named(s, kSettingsSectionName))
            throw BuildError("stub already has a _kavlor_ section: it is a finished self-extractor, not a stub");

    // The block at the very end of the section, which it fills to the file
    // alignment: the virtual size is the whole raw size, so the mapped
    // section holds the block too.
    uint32_t alignment = pe.nt.optional.fileAlignment;
    // Example: a 0x130-byte block with alignment 0x200 gives rawSize 0x200. The contents are 0xD0
    // zero bytes and then the block, which thus ends exactly at the section's raw end.
    size_t rawSize = size_t(AlignUp(std::max<size_t>(settingsBlock.size(), 1), alignment));
    LastSection section;
    section.name = kSettingsSectionName;
    // Captures by reference; it is safe only because SetLastSection calls it below while rawSize
    // and settingsBlock are alive. The address argument is unused because the block holds no
    // addresses.
    section.contents = [&](uint32_t) {
        Bytes contents(rawSize - settingsBlock.size(), 0);
        contents.insert(contents.end(), settingsBlock.begin(), settingsBlock.end());
        return contents;
    };
    PlacedSection placed;
    PreparedStub out;
    out.head = SetLastSection(stub, section, &placed);
    out.entryPointRva = pe.nt.optional.entryPoint;
    // The archive starts where the new section's raw data ends, which is also the end of head.
    out.archiveStart = placed.rawPointer + placed.rawSize;
    out.settingsOffset = uint32_t(out.archiveStart - settingsBlock.size());

    // The record: exactly once, wholly inside one of the stub's sections.
    std::vector<size_t> found = FindConfigSignature(out.head);
    if (found.size() != 1)
        throw BuildError("stub holds the configuration signature " + std::to_string(found.size()) +
                         " times; it must hold it exactly once");
    out.configOffset = found[0];
    bool inSection = false;
    for (const PeSectionHeader& s : pe.sections)
        inSection |=
            out.configOffset >= s.rawPointer && out.configOffset + kConfigSize <= uint64_t(s.rawPointer) + s.rawSize;
    if (!inSection) throw BuildError("stub's configuration record does not lie inside a section's data");
    return out;
}

}  // namespace sfxbuild
