// pe_image.cpp -- reading the stub's headers and adding the "_kavlor_" section.
#include "pe_image.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sfxbuild {

namespace {

// Optional header fields, counted from its start (e_lfanew + 24).
constexpr size_t kOptMagic = 0, kOptSizeOfInitializedData = 8, kOptEntryPoint = 16, kOptSectionAlignment = 32,
                 kOptFileAlignment = 36, kOptSizeOfImage = 56, kOptSizeOfHeaders = 60, kOptCheckSum = 64,
                 kOptDirectoryCount = 92, kOptDirectories = 96;
// Index of the certificate-table entry among the data directories, each entry 8 bytes.
constexpr size_t kSecurityDirectory = 4;
// Section header fields.
constexpr size_t kSecVirtualSize = 8, kSecVirtualAddress = 12, kSecRawSize = 16, kSecRawPointer = 20,
                 kSecCharacteristics = 36;
constexpr uint32_t kInitialisedReadOnly = 0x40000040;  // IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ

// Zero is refused along with every value that has more than one bit set.
bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }
// a must not be 0; for example AlignUp(0x5A10, 0x200) is 0x5C00.
uint64_t AlignUp(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }

}  // namespace

// Each check reads only bytes that the checks before it have shown to lie in the file. The first
// refusal throws, and the returned layout comes from the lambda's type only.
PeLayout ParsePe(const Bytes& file, const char* what) {
    std::string name(what);
    auto refuse = [&](const std::string& why) -> PeLayout { throw BuildError(name + " is not a usable 32-bit Windows program: " + why); };
    PeLayout pe;
    // 64 bytes are needed so that e_lfanew, at offset 60, can be read.
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return refuse("no MZ header");
    pe.lfanew = Get32(&file[kLfanewOffset]);
    // Written as a subtraction so that a huge lfanew cannot overflow the sum.
    if (pe.lfanew > file.size() || file.size() - pe.lfanew < kNtHeadersSize) return refuse("PE headers lie beyond the end of the file");
    const uint8_t* nt = &file[pe.lfanew];
    if (std::memcmp(nt, "PE\0\0", 4) != 0) return refuse("no PE signature");
    if (Get16(nt + 4) != 0x014C) return refuse("not built for i386");
    pe.sectionCount = Get16(nt + 6);
    // The fixed offsets used below and kNtHeadersSize depend on the 224-byte optional header.
    if (Get16(nt + 20) != kOptionalHeaderSize) return refuse("optional header is not the 224-byte PE32 form");
    const uint8_t* opt = nt + 24;
    if (Get16(opt + kOptMagic) != 0x10B) return refuse("not a PE32 optional header");
    pe.entryPointRva = Get32(opt + kOptEntryPoint);
    pe.sectionAlignment = Get32(opt + kOptSectionAlignment);
    pe.fileAlignment = Get32(opt + kOptFileAlignment);
    pe.sizeOfImage = Get32(opt + kOptSizeOfImage);
    pe.sizeOfHeaders = Get32(opt + kOptSizeOfHeaders);
    // The section alignment must be at least the file alignment, and both must be powers of two,
    // since AlignUp depends on them being nonzero.
    if (!PowerOfTwo(pe.fileAlignment) || !PowerOfTwo(pe.sectionAlignment) || pe.sectionAlignment < pe.fileAlignment)
        return refuse("bad file or section alignment");
    pe.sectionTable = pe.lfanew + kNtHeadersSize;
    uint64_t tableEnd = uint64_t(pe.sectionTable) + uint64_t(pe.sectionCount) * kSectionHeaderSize;
    // The section table must fit both in the file and inside SizeOfHeaders.
    if (pe.sectionCount == 0 || tableEnd > file.size() || tableEnd > pe.sizeOfHeaders) return refuse("bad section table");
    // rawEnd starts at the end of the headers, so a stub whose sections hold no raw data still
    // keeps its headers.
    pe.rawEnd = pe.sizeOfHeaders;
    for (unsigned i = 0; i < pe.sectionCount; ++i) {
        const uint8_t* s = &file[pe.sectionTable + i * kSectionHeaderSize];
        uint64_t raw = Get32(s + kSecRawPointer), rawSize = Get32(s + kSecRawSize);
        // Sections without raw data (uninitialised data) take up no bytes of the file.
        if (rawSize == 0) continue;
        if (raw + rawSize > file.size()) return refuse("a section's raw data lies beyond the end of the file");
        pe.rawEnd = std::max(pe.rawEnd, raw + rawSize);
    }
    return pe;
}

// Overlapping matches are counted too, since the search advances by one byte at a time.
std::vector<size_t> FindConfigSignature(const Bytes& bytes) {
    std::vector<size_t> found;
    for (size_t at = 0; at + sizeof kConfigSignature <= bytes.size(); ++at)
        if (std::memcmp(&bytes[at], kConfigSignature, sizeof kConfigSignature) == 0) found.push_back(at);
    return found;
}

PreparedStub AddSettingsSection(const Bytes& stub, const Bytes& settingsBlock) {
    // ParsePe has already checked every section's raw range, so the loops below may read their
    // headers.
    PeLayout pe = ParsePe(stub, "stub");
    PreparedStub out;
    out.entryPointRva = pe.entryPointRva;

    // Bytes after the last section (a symbol table, a signature) are not part
    // of the program; they are dropped, with the header fields that point there.
    out.head.assign(stub.begin(), stub.begin() + size_t(pe.rawEnd));
    Bytes& h = out.head;
    uint8_t* nt = &h[pe.lfanew];
    uint8_t* opt = nt + 24;
    // The file header's symbol-table pointer sits at nt + 12, after the 4-byte signature and 8
    // bytes of the file header.
    if (Get32(nt + 12) >= pe.rawEnd) {
        Put32(nt + 12, 0);  // PointerToSymbolTable
        Put32(nt + 16, 0);  // NumberOfSymbols
    }
    // The certificate-table entry exists only when the directory count reaches past index 4.
    if (Get32(opt + kOptDirectoryCount) > kSecurityDirectory) {
        uint8_t* security = opt + kOptDirectories + 8 * kSecurityDirectory;
        if (Get32(security) >= pe.rawEnd) {
            Put32(security, 0);
            Put32(security + 4, 0);
        }
    }

    // The record: exactly once, wholly inside one section's raw data.
    std::vector<size_t> found = FindConfigSignature(h);
    // With no record or with two, the offset to patch would be unknown.
    if (found.size() != 1)
        throw BuildError("stub holds the configuration signature " + std::to_string(found.size()) + " times; it must hold it exactly once");
    out.configOffset = found[0];
    bool inSection = false;
    for (unsigned i = 0; i < pe.sectionCount; ++i) {
        const uint8_t* s = &h[pe.sectionTable + i * kSectionHeaderSize];
        // A _kavlor_ section is the one this function adds, so finding it means the input was
        // already built.
        if (std::memcmp(s, kSectionName, 8) == 0) throw BuildError("stub already has a _kavlor_ section: it is a finished self-extractor, not a stub");
        uint64_t raw = Get32(s + kSecRawPointer), rawSize = Get32(s + kSecRawSize);
        // The whole 58-byte record must fit inside one section's raw range.
        if (out.configOffset >= raw && out.configOffset + kConfigSize <= raw + rawSize) inSection = true;
    }
    if (!inSection) throw BuildError("stub's configuration record does not lie inside a section's data");

    // The new section header goes into the slack after the section table.
    size_t tableEnd = pe.sectionTable + size_t(pe.sectionCount) * kSectionHeaderSize;
    // firstRaw becomes the lowest raw pointer of any section with data. Nothing may be written
    // into the headers past it.
    uint64_t firstRaw = pe.sizeOfHeaders;
    uint64_t virtualEnd = 0;
    for (unsigned i = 0; i < pe.sectionCount; ++i) {
        const uint8_t* s = &h[pe.sectionTable + i * kSectionHeaderSize];
        uint32_t rawSize = Get32(s + kSecRawSize), virtualSize = Get32(s + kSecVirtualSize);
        if (rawSize) firstRaw = std::min<uint64_t>(firstRaw, Get32(s + kSecRawPointer));
        // The larger of the raw and virtual sizes is used, so the new section cannot overlap a
        // section whose mapped size is smaller than its raw size.
        virtualEnd = std::max<uint64_t>(virtualEnd, uint64_t(Get32(s + kSecVirtualAddress)) + std::max(rawSize, virtualSize));
    }
    // The new 40-byte header must end before the first section's data and within SizeOfHeaders.
    if (tableEnd + kSectionHeaderSize > std::min<uint64_t>(firstRaw, pe.sizeOfHeaders))
        throw BuildError("stub has no room for one more section header");
    // A slot that is not all zeros may hold bytes something else uses, so it is refused.
    for (size_t i = tableEnd; i < tableEnd + kSectionHeaderSize; ++i)
        if (h[i] != 0) throw BuildError("stub has no free room for one more section header (the slack is not empty)");

    uint64_t rawPointer = AlignUp(pe.rawEnd, pe.fileAlignment);
    // The size is never 0: an empty SettingsBlock still gets one file-alignment unit.
    uint64_t rawSize = AlignUp(std::max<size_t>(settingsBlock.size(), 1), pe.fileAlignment);
    uint64_t virtualAddress = AlignUp(virtualEnd, pe.sectionAlignment);
    // Example: rawEnd 0x5A10, alignment 0x200 and a 300-byte block give rawPointer 0x5C00, rawSize
    // 0x200, archiveStart 0x5E00 and settingsOffset 0x5CD4.
    uint64_t archiveStart = rawPointer + rawSize;
    // Offsets and RVAs must fit in a signed 32-bit value.
    if (archiveStart > 0x7FFFFFFF || virtualAddress + rawSize > 0x7FFFFFFF) throw BuildError("stub is too large");

    // The zero fill pads the section, so the bytes in front of the block are zeros.
    h.resize(size_t(archiveStart), 0);
    std::copy(settingsBlock.begin(), settingsBlock.end(), h.end() - settingsBlock.size());
    out.archiveStart = uint32_t(archiveStart);
    out.settingsOffset = uint32_t(archiveStart - settingsBlock.size());

    // The pointers are taken again because resize may have moved the buffer.
    nt = &h[pe.lfanew];
    opt = nt + 24;
    uint8_t* s = &h[tableEnd];
    std::memcpy(s, kSectionName, 8);
    // The virtual size is the section's whole raw size: the SettingsBlock sits
    // at its end, so the mapped section holds it too.
    Put32(s + kSecVirtualSize, uint32_t(rawSize));
    Put32(s + kSecVirtualAddress, uint32_t(virtualAddress));
    Put32(s + kSecRawSize, uint32_t(rawSize));
    Put32(s + kSecRawPointer, uint32_t(rawPointer));
    Put32(s + kSecCharacteristics, kInitialisedReadOnly);
    Put16(nt + 6, pe.sectionCount + 1u);
    // SizeOfImage covers the new section, rounded up to the section alignment.
    Put32(opt + kOptSizeOfImage, uint32_t(AlignUp(virtualAddress + rawSize, pe.sectionAlignment)));
    Put32(opt + kOptSizeOfInitializedData, Get32(opt + kOptSizeOfInitializedData) + uint32_t(rawSize));
    // The loader does not check an executable's checksum; a stale value would
    // be wrong, so none is given.
    Put32(opt + kOptCheckSum, 0);
    return out;
}

}  // namespace sfxbuild
