// zip_reader.cpp -- reading a Zip archive from its end record backwards, then
// checking every entry against what the program can extract.
#include "zip_reader.h"

#include "entry_data.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "format/entry_name_rule.h"
#include "name_codepage.h"

namespace sfxbuild {

namespace {

// Every refusal ends the read with a thrown BuildError; nothing partial is returned.
[[noreturn]] void Refuse(const std::string& what) { throw BuildError(what); }

[[noreturn]] void RefuseEntry(const std::string& name, const std::string& reason) {
    throw BuildError(QuoteEntry(name) + ": " + reason);
}

bool HasExtraField(const Bytes& extra, uint16_t id) {
    size_t at = 0;
    // Walks the id and length pairs. A length that runs past the end simply ends the walk, because
    // fewer than four bytes then remain.
    while (at + 4 <= extra.size()) {
        uint16_t fieldId = Get16(&extra[at]);
        size_t length = Get16(&extra[at + 2]);
        if (fieldId == id) return true;
        at += 4 + length;
    }
    return false;
}

Bytes ReadBytes(ByteSource& source, uint64_t offset, size_t length, const char* what) {
    Bytes bytes(length);
    if (!source.Read(offset, bytes.data(), length)) Refuse(std::string("archive is truncated: ") + what + " lies beyond its end");
    return bytes;
}

// The last end record whose comment fits in the file; the search covers the
// longest comment the record can announce.
uint64_t FindEndRecord(ByteSource& source) {
    uint64_t size = source.Size();
    if (size < kEndFixed) Refuse("not a Zip archive: no end of central directory record");
    uint64_t tail = std::min<uint64_t>(size, kEndFixed + kMaxComment);
    Bytes bytes = ReadBytes(source, size - tail, size_t(tail), "the end record");
    // Scans backwards from the last spot where a whole fixed record fits. A signature whose
    // announced comment would run past the end of the file is passed over, for example one that
    // sits inside the comment itself.
    for (size_t at = size_t(tail) - kEndFixed + 1; at-- > 0;) {
        if (!ZipHasSignature(&bytes[at], kEndSignature)) continue;
        ZipEndRecord end;
        ZipDecodeEndRecord(&bytes[at], &end);
        if (at + kEndFixed + end.commentLength <= bytes.size()) return size - tail + at;
    }
    Refuse("not a Zip archive: no end of central directory record");
}

}  // namespace

// Quote, backslash and control bytes are escaped so that a message shows the name unambiguously.
// For example, a"b followed by a tab becomes entry "a\"b\x09".
std::string QuoteEntry(const std::string& name) {
    std::string out = "entry \"";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            if (c == '\\' || c == '"') {
                out += '\\';
                out += char(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The program refuses a name before anything of its entry is written, by the
// rule in src/format; we refuse exactly the same names, by the same rule, so
// that a self-extractor never stops half way through a run over a name.
std::string CheckEntryName(const std::string& name, uint32_t codePage) {
    int verdict = JudgeEntryName(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(std::min<size_t>(name.size(), UINT32_MAX)),
                                 CodePageLeadByteTest(codePage));
    switch (verdict) {
    // An empty string means the name is accepted; every other verdict returns the reason given in
    // the refusal.
    case ENTRY_NAME_OK: return "";
    case ENTRY_NAME_EMPTY: return "has an empty name";
    case ENTRY_NAME_TOO_LONG: return "name is longer than 200 bytes";
    case ENTRY_NAME_DEVICE: return "name names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, ...)";
    case ENTRY_NAME_BAD_CHARACTER:
        return "name holds a control character or a character Windows does not allow in names (< > \" | ? *)";
    case ENTRY_NAME_NOT_A_FILE: return "name ends in dots or blanks only, which Windows takes for a folder";
    // Every remaining verdict from the rule ends up in this branch.
    default: return "name leads out of the unzip-to folder (a parent folder, a drive, a stream or a network name)";
    }
}

// The last character, not the last byte: in the double-byte code pages a
// character may end in the byte '\' ("表" in 932 is 0x95 0x5C, a file).
bool IsDirectoryName(const std::string& name, uint32_t codePage) {
    return EndsInSeparator(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(std::min<size_t>(name.size(), UINT32_MAX)),
                           CodePageLeadByteTest(codePage));
}

size_t CountEncrypted(const ZipArchive& archive) {
    size_t count = 0;
    // Counts by the local flags, which the program reads. ReadZip has checked that the encrypted
    // bit agrees with the central copy.
    for (const ZipEntry& e : archive.entries) count += (e.localFlags & kFlagEncrypted) ? 1 : 0;
    return count;
}

ZipArchive ReadZip(ByteSource& source, uint32_t codePage) {
    ZipArchive archive;
    uint64_t endAt = FindEndRecord(source);
    ZipEndRecord end;
    ZipDecodeEndRecord(ReadBytes(source, endAt, kEndFixed, "the end record").data(), &end);
    uint16_t totalEntries = end.totalEntries;
    uint32_t centralSize = end.centralSize, centralOffset = end.centralOffset;
    archive.comment = ReadBytes(source, endAt + kEndFixed, end.commentLength, "the archive comment");

    // A ZIP64 locator would sit directly before the end record.
    if (endAt >= kZip64LocatorSize) {
        uint8_t locator[4];
        if (source.Read(endAt - kZip64LocatorSize, locator, 4) && ZipHasSignature(locator, kZip64LocatorSignature))
            Refuse("archive uses ZIP64 (a ZIP64 end locator), which the program cannot read");
    }
    // These all-ones values are the markers that send a reader to the ZIP64 record instead.
    if (totalEntries == 0xFFFF || centralSize == 0xFFFFFFFF || centralOffset == 0xFFFFFFFF)
        Refuse("archive uses ZIP64 (its end record defers to a ZIP64 record), which the program cannot read");
    if (end.diskNumber != 0 || end.centralDisk != 0 || end.entriesOnDisk != totalEntries)
        Refuse("archive is split over several disks; give the builder a one-piece archive");
    if (centralSize > endAt) Refuse("archive is damaged: the central directory is larger than the archive");

    // Writers that prepend bytes without fixing offsets leave every offset
    // short by the same amount: the central directory tells us by how much.
    uint64_t centralStart = endAt - centralSize;
    if (centralOffset > centralStart) Refuse("archive is damaged: the central directory offset lies past the end record");
    // For example, if a 100-byte stub is prepended, the directory lies at 5100 but records 5000.
    // The shift is 100, and it is added to every local offset below.
    uint64_t shift = centralStart - centralOffset;

    Bytes central = ReadBytes(source, centralStart, size_t(centralSize), "the central directory");
    size_t at = 0;
    // The loop runs over the counted entries while at tracks the byte position in the directory.
    // The check after the loop catches bytes left over.
    for (unsigned index = 0; index < totalEntries; ++index) {
        if (at + kCentralFixed > central.size() || !ZipHasSignature(&central[at], kCentralSignature))
            Refuse("archive is damaged: central directory entry " + std::to_string(index + 1) + " is missing or cut short");
        const uint8_t* h = &central[at];
        ZipCentralHeader c;
        ZipDecodeCentralHeader(h, &c);
        ZipEntry entry;
        entry.versionMadeBy = c.versionMadeBy;
        entry.versionNeeded = c.versionNeeded;
        entry.flags = c.flags;
        entry.method = c.method;
        entry.modTime = c.modTime;
        entry.modDate = c.modDate;
        entry.crc = c.crc32;
        entry.compressedSize = c.compressedSize;
        entry.uncompressedSize = c.uncompressedSize;
        size_t nameLength = c.nameLength, extraLength = c.extraLength, commentLength = c.commentLength;
        uint16_t diskStart = c.diskNumberStart;
        entry.internalAttributes = c.internalAttributes;
        entry.externalAttributes = c.externalAttributes;
        uint32_t localOffset = c.localHeaderOffset;
        size_t varLength = nameLength + extraLength + commentLength;
        if (at + kCentralFixed + varLength > central.size())
            Refuse("archive is damaged: central directory entry " + std::to_string(index + 1) + " is cut short");
        const uint8_t* v = h + kCentralFixed;
        entry.name.assign(reinterpret_cast<const char*>(v), nameLength);
        entry.centralExtra.assign(v + nameLength, v + nameLength + extraLength);
        entry.comment.assign(v + nameLength + extraLength, v + varLength);
        at += kCentralFixed + varLength;

        const std::string& name = entry.name;
        // The name length is checked here, right after reading, so the refusal comes ahead of
        // every other check on the entry.
        if (nameLength > kMaxNameLength) RefuseEntry(name, "name is longer than 200 bytes");
        if (entry.compressedSize == 0xFFFFFFFF || entry.uncompressedSize == 0xFFFFFFFF ||
            localOffset == 0xFFFFFFFF || diskStart == 0xFFFF || HasExtraField(entry.centralExtra, kZip64ExtraId))
            RefuseEntry(name, "uses ZIP64, which the program cannot read");
        if ((entry.flags & kFlagStrongEncryption) || entry.method == kMethodAes)
            RefuseEntry(name, "uses strong (AES) encryption; only the traditional Zip cipher is supported");
        if (!MethodSupported(entry.method))
            RefuseEntry(name, "compression method " + std::to_string(entry.method) + " is not supported (only stored and Deflate)");
        if (diskStart != 0) RefuseEntry(name, "starts on another disk of a split archive");
        // A name marked UTF-8 is judged again once it is written in codePage.
        uint32_t nameCodePage = (entry.flags & kFlagUtf8) ? 1252 : codePage;
        std::string nameProblem = CheckEntryName(name, nameCodePage);
        if (!nameProblem.empty()) RefuseEntry(name, nameProblem);
        // The 12-byte header is part of the compressed size, so anything smaller cannot hold it.
        if ((entry.flags & kFlagEncrypted) && entry.compressedSize < kEncryptionHeaderSize)
            RefuseEntry(name, "is encrypted but shorter than its 12-byte encryption header");
        bool folder = IsDirectoryName(name, nameCodePage);
        // A stored entry's data is its bytes, plus the header when encrypted. So a 100-byte
        // encrypted stored file must show 112.
        if (entry.method == kMethodStored && !folder &&
            uint64_t(entry.compressedSize) != uint64_t(entry.uncompressedSize) + ((entry.flags & kFlagEncrypted) ? kEncryptionHeaderSize : 0))
            RefuseEntry(name, "is stored, but its compressed and uncompressed sizes do not match");
        if (folder && entry.uncompressedSize != 0)
            RefuseEntry(name, "is a folder entry that holds data");

        // The local header: the program reads this one, not the central copy.
        uint64_t localAt = uint64_t(localOffset) + shift;
        uint8_t l[kLocalFixed];
        // The local header must end before the central directory begins.
        if (localAt + kLocalFixed > centralStart || !source.Read(localAt, l, kLocalFixed) || !ZipHasSignature(l, kLocalSignature))
            RefuseEntry(name, "local header is missing or damaged");
        ZipLocalHeader local;
        ZipDecodeLocalHeader(l, &local);
        uint16_t localFlags = local.flags, localMethod = local.method;
        uint32_t localCrc = local.crc32, localCompressed = local.compressedSize, localUncompressed = local.uncompressedSize;
        size_t localNameLength = local.nameLength, localExtraLength = local.extraLength;
        entry.localVersionNeeded = local.versionNeeded;
        entry.localFlags = localFlags;
        entry.localModTime = local.modTime;
        entry.localModDate = local.modDate;
        uint64_t dataAt = localAt + kLocalFixed + localNameLength + localExtraLength;
        if (dataAt > centralStart) RefuseEntry(name, "local header is cut short");
        Bytes localName = ReadBytes(source, localAt + kLocalFixed, localNameLength, "a local header");
        entry.localExtra = ReadBytes(source, localAt + kLocalFixed + localNameLength, localExtraLength, "a local header");
        // The local name must match the central name byte for byte.
        if (std::string(localName.begin(), localName.end()) != name)
            RefuseEntry(name, "local header names a different file than the central directory");
        if (localMethod != entry.method) RefuseEntry(name, "local header and central directory disagree on the method");
        // Only these two flags are compared; they are the ones the program acts on.
        const uint16_t readFlags = kFlagEncrypted | kFlagDescriptor;
        if ((localFlags & readFlags) != (entry.flags & readFlags))
            RefuseEntry(name, "local header and central directory disagree on encryption or data descriptor");
        if (HasExtraField(entry.localExtra, kZip64ExtraId)) RefuseEntry(name, "uses ZIP64, which the program cannot read");
        // A streaming writer leaves zeros here and puts the real values in a
        // data descriptor; anything else must agree with the central copy.
        bool streamed = (localFlags & kFlagDescriptor) != 0;
        auto agrees = [&](uint32_t local, uint32_t central) { return local == central || (streamed && local == 0); };
        if (!agrees(localCrc, entry.crc) || !agrees(localCompressed, entry.compressedSize) ||
            !agrees(localUncompressed, entry.uncompressedSize))
            RefuseEntry(name, "local header and central directory disagree on the CRC or sizes");
        // The sum is in 64 bits, so a large compressed size cannot wrap around and pass this
        // check.
        if (dataAt + entry.compressedSize > centralStart) RefuseEntry(name, "data runs past the start of the central directory");
        entry.localOffset = localAt;
        entry.dataOffset = dataAt;
        // The sum is kept in 64 bits so that the 4 GiB check below can see a total that would
        // overflow 32 bits.
        archive.totalSize += entry.uncompressedSize;
        archive.entries.push_back(std::move(entry));
    }
    if (at != central.size()) Refuse("archive is damaged: the central directory holds more than its end record counts");

    // Entries must not share bytes: the program reads each local header once,
    // front to back, and overlapping entries would not survive that walk.
    std::vector<const ZipEntry*> byOffset;
    for (const ZipEntry& e : archive.entries) byOffset.push_back(&e);
    // After sorting by header offset, each entry's data must end by the next entry's header. A at
    // 0 with data 30 to 130 and B at 120 is refused. Two entries at one offset always fail, since
    // data begins after the header.
    std::sort(byOffset.begin(), byOffset.end(), [](const ZipEntry* a, const ZipEntry* b) { return a->localOffset < b->localOffset; });
    for (size_t i = 1; i < byOffset.size(); ++i) {
        const ZipEntry& before = *byOffset[i - 1];
        if (before.dataOffset + before.compressedSize > byOffset[i]->localOffset)
            RefuseEntry(byOffset[i]->name, "overlaps the data of " + QuoteEntry(before.name));
    }
    if (archive.totalSize > 0xFFFFFFFFull) Refuse("archive unpacks to more than 4 GiB, which the program cannot count");
    return archive;
}

}  // namespace sfxbuild
