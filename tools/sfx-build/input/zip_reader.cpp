// zip_reader.cpp -- reading a Zip archive from its end record backwards, then
// checking every entry against what the program can extract.
#include "input/zip_reader.h"

#include "common/entry_data.h"
#include "input/entry_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "format/entry_name_rule.h"
#include "input/name_codepage.h"

namespace sfxbuild {

namespace {

[[noreturn]] void Refuse(const std::string& what) { throw BuildError(what); }

// Info-ZIP writes ZIP64 records for data it reads from a pipe even when
// every value fits; -fz- makes it leave them out.
const char kCannotReadZip64[] =
    ", which the program cannot read (Info-ZIP's zip -fz- leaves it out, also for data from a pipe)";

[[noreturn]] void RefuseEntry(const std::string& name, const std::string& reason) {
    throw BuildError(QuoteEntry(name) + ": " + reason);
}

bool HasExtraField(const Bytes& extra, uint16_t id) {
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        uint16_t fieldId = LeGet16(&extra[at]);
        size_t length = LeGet16(&extra[at + 2]);
        if (fieldId == id) return true;
        at += 4 + length;
    }
    return false;
}

Bytes ReadBytes(ByteSource& source, uint64_t offset, size_t length, const char* what) {
    Bytes bytes(length);
    if (!source.Read(offset, bytes.data(), length))
        Refuse(std::string("archive is truncated: ") + what + " lies beyond its end");
    return bytes;
}

// The last end record whose comment fits in the file; the search covers the
// longest comment the record can announce.
uint64_t FindEndRecord(ByteSource& source) {
    uint64_t size = source.Size();
    if (size < ZIP_END_RECORD_SIZE) Refuse("not a Zip archive: no end of central directory record");
    uint64_t tail = std::min<uint64_t>(size, ZIP_END_RECORD_SIZE + ZIP_COMMENT_LIMIT);
    Bytes bytes = ReadBytes(source, size - tail, size_t(tail), "the end record");
    for (size_t at = size_t(tail) - ZIP_END_RECORD_SIZE + 1; at-- > 0;) {
        if (!ZipHasSignature(&bytes[at], ZIP_END_RECORD_SIGNATURE)) continue;
        ZipEndRecord end;
        ZipDecodeEndRecord(&bytes[at], &end);
        if (at + ZIP_END_RECORD_SIZE + end.commentLength <= bytes.size()) return size - tail + at;
    }
    Refuse("not a Zip archive: no end of central directory record");
}

}  // namespace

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
    int verdict = JudgeEntryName(reinterpret_cast<const uint8_t*>(name.data()),
                                 uint32_t(std::min<size_t>(name.size(), UINT32_MAX)), CodePageLeadByteTest(codePage));
    switch (verdict) {
        case ENTRY_NAME_OK:
            return "";
        case ENTRY_NAME_EMPTY:
            return "has an empty name";
        case ENTRY_NAME_TOO_LONG:
            return "name is longer than 200 bytes";
        case ENTRY_NAME_DEVICE:
            return "name names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, ...)";
        case ENTRY_NAME_BAD_CHARACTER:
            return "name holds a control character or a character Windows does not allow in names (< > \" | ? *)";
        case ENTRY_NAME_NOT_A_FILE:
            return "name ends in dots or blanks only, which Windows takes for a folder";
        default:
            return "name leads out of the unzip-to folder (a parent folder, a drive, a stream or a network name)";
    }
}

// The last character, not the last byte: in the double-byte code pages a
// character may end in the byte '\' ("表" in 932 is 0x95 0x5C, a file).
bool IsDirectoryName(const std::string& name, uint32_t codePage) {
    return EndsInSeparator(reinterpret_cast<const uint8_t*>(name.data()),
                           uint32_t(std::min<size_t>(name.size(), UINT32_MAX)), CodePageLeadByteTest(codePage));
}

uint32_t EntryNameCodePage(const ZipEntry& entry, uint32_t codePage) {
    return (entry.central.flags & ZIP_FLAG_UTF8) ? 1252 : codePage;
}

bool IsDirectoryEntry(const ZipEntry& entry, uint32_t codePage) {
    return IsDirectoryName(entry.name, EntryNameCodePage(entry, codePage));
}

bool IsSymbolicLink(const ZipCentralHeader& central) {
    const unsigned madeOnUnix = 3, madeOnMacOs = 19;
    const uint32_t typeMask = 0170000, symbolicLink = 0120000;  // st_mode in the high 16 bits
    unsigned host = central.versionMadeBy >> 8;
    return (host == madeOnUnix || host == madeOnMacOs) &&
           ((central.externalAttributes >> 16) & typeMask) == symbolicLink;
}

const char kSymbolicLinkRefusal[] =
    "is a symbolic link, which the program would write as a small file holding the link's target; "
    "zip the links as the files they lead to (Info-ZIP without -y, bsdtar -L) or give the folder itself";

size_t CountEncrypted(const ZipArchive& archive) {
    size_t count = 0;
    for (const ZipEntry& e : archive.entries) count += (e.local.flags & ZIP_FLAG_ENCRYPTED) ? 1 : 0;
    return count;
}

namespace {

// The central directory as the end record places it.  Writers that prepend
// bytes without fixing offsets leave every offset short by the same amount:
// the central directory tells us by how much (shift).
struct CentralDirectory {
    uint64_t start = 0, shift = 0;
    unsigned entries = 0;
    Bytes bytes;
};

// The end record, the archive comment and the central directory, with the
// refusals of the archive as a whole (ZIP64, a split archive, damage).
CentralDirectory ReadCentralDirectory(ByteSource& source, Bytes& comment) {
    uint64_t endAt = FindEndRecord(source);
    ZipEndRecord end;
    ZipDecodeEndRecord(ReadBytes(source, endAt, ZIP_END_RECORD_SIZE, "the end record").data(), &end);
    uint16_t totalEntries = end.totalEntries;
    uint32_t centralSize = end.centralSize, centralOffset = end.centralOffset;
    comment = ReadBytes(source, endAt + ZIP_END_RECORD_SIZE, end.commentLength, "the archive comment");

    if (endAt >= ZIP64_END_LOCATOR_SIZE) {
        uint8_t locator[4];
        if (source.Read(endAt - ZIP64_END_LOCATOR_SIZE, locator, 4) &&
            ZipHasSignature(locator, ZIP64_END_LOCATOR_SIGNATURE))
            Refuse(std::string("archive uses ZIP64 (a ZIP64 end locator)") + kCannotReadZip64);
    }
    if (totalEntries == 0xFFFF || centralSize == 0xFFFFFFFF || centralOffset == 0xFFFFFFFF)
        Refuse("archive uses ZIP64 (its end record defers to a ZIP64 record), which the program cannot read");
    if (end.diskNumber != 0 || end.centralDisk != 0 || end.entriesOnDisk != totalEntries)
        Refuse("archive is split over several disks; give the builder a one-piece archive");
    if (centralSize > endAt) Refuse("archive is damaged: the central directory is larger than the archive");

    CentralDirectory central;
    central.start = endAt - centralSize;
    if (centralOffset > central.start)
        Refuse("archive is damaged: the central directory offset lies past the end record");
    central.shift = central.start - centralOffset;
    central.entries = totalEntries;
    central.bytes = ReadBytes(source, central.start, size_t(centralSize), "the central directory");
    return central;
}

// Central directory entry index (from 0) at `at`, with its name, extra
// field and comment; `at` moves past it.
ZipEntry DecodeCentralEntry(const Bytes& central, size_t& at, unsigned index) {
    if (at + ZIP_CENTRAL_HEADER_SIZE > central.size() || !ZipHasSignature(&central[at], ZIP_CENTRAL_HEADER_SIGNATURE))
        Refuse("archive is damaged: central directory entry " + std::to_string(index + 1) + " is missing or cut short");
    const uint8_t* h = &central[at];
    ZipEntry entry;
    ZipCentralHeader& c = entry.central;
    ZipDecodeCentralHeader(h, &c);
    size_t nameLength = c.nameLength, extraLength = c.extraLength, commentLength = c.commentLength;
    size_t varLength = nameLength + extraLength + commentLength;
    if (at + ZIP_CENTRAL_HEADER_SIZE + varLength > central.size())
        Refuse("archive is damaged: central directory entry " + std::to_string(index + 1) + " is cut short");
    const uint8_t* v = h + ZIP_CENTRAL_HEADER_SIZE;
    entry.name.assign(reinterpret_cast<const char*>(v), nameLength);
    entry.centralExtra.assign(v + nameLength, v + nameLength + extraLength);
    entry.comment.assign(v + nameLength + extraLength, v + varLength);
    at += ZIP_CENTRAL_HEADER_SIZE + varLength;
    return entry;
}

// What the central directory says of an entry, judged against what the
// program can extract: method, encryption, name, sizes.
void JudgeCentralEntry(const ZipEntry& entry, uint32_t codePage, bool otherMethods) {
    const ZipCentralHeader& c = entry.central;
    const std::string& name = entry.name;
    const bool encrypted = c.flags & ZIP_FLAG_ENCRYPTED;
    if (c.nameLength > ZIP_NAME_LIMIT) RefuseEntry(name, "name is longer than 200 bytes");
    if (c.compressedSize == ZIP64_SIZE_ESCAPE || c.uncompressedSize == ZIP64_SIZE_ESCAPE ||
        c.localHeaderOffset == ZIP64_SIZE_ESCAPE || c.diskNumberStart == ZIP64_COUNT_ESCAPE ||
        HasExtraField(entry.centralExtra, ZIP64_EXTRA_ID))
        RefuseEntry(name, std::string("uses ZIP64") + kCannotReadZip64);
    if ((c.flags & ZIP_FLAG_STRONG_ENCRYPTION) || c.method == ZIP_METHOD_AES)
        RefuseEntry(name, "uses strong (AES) encryption; only the traditional Zip cipher is supported");
    if (!MethodSupported(c.method) && encrypted)
        RefuseEntry(name, "is encrypted and compressed with " + MethodText(c.method) +
                              ", which the program does not unpack; an encrypted entry cannot be converted "
                              "without its password: zip it again with Deflate");
    if (!MethodSupported(c.method) && !otherMethods)
        RefuseEntry(name, MethodText(c.method) + " is not supported (only stored and Deflate)" +
                              (CanConvertMethods() ? ""
                                                   : "; sfx-build.exe does not convert other methods (the "
                                                     "Linux builder does): zip it again with Deflate"));
    if (c.diskNumberStart != 0) RefuseEntry(name, "starts on another disk of a split archive");
    if (IsSymbolicLink(c)) RefuseEntry(name, kSymbolicLinkRefusal);
    // A name marked UTF-8 is judged again once it is written in codePage.
    std::string nameProblem = CheckEntryName(name, EntryNameCodePage(entry, codePage));
    if (!nameProblem.empty()) RefuseEntry(name, nameProblem);
    if (encrypted && c.compressedSize < ZIP_ENCRYPTION_HEADER_SIZE)
        RefuseEntry(name, "is encrypted but shorter than its 12-byte encryption header");
    bool folder = IsDirectoryEntry(entry, codePage);
    if (c.method == ZIP_METHOD_STORED && !folder &&
        uint64_t(c.compressedSize) != uint64_t(c.uncompressedSize) + (encrypted ? ZIP_ENCRYPTION_HEADER_SIZE : 0))
        RefuseEntry(name, "is stored, but its compressed and uncompressed sizes do not match");
    if (folder && c.uncompressedSize != 0) RefuseEntry(name, "is a folder entry that holds data");
}

// The local header, which the program reads and not the central copy: read
// into the entry and held to agree with the central directory.
void JoinLocalHeader(ByteSource& source, const CentralDirectory& central, ZipEntry& entry) {
    const ZipCentralHeader& c = entry.central;
    const std::string& name = entry.name;
    const bool encrypted = c.flags & ZIP_FLAG_ENCRYPTED;
    uint64_t localAt = uint64_t(c.localHeaderOffset) + central.shift;
    uint8_t l[ZIP_LOCAL_HEADER_SIZE];
    if (localAt + ZIP_LOCAL_HEADER_SIZE > central.start || !source.Read(localAt, l, ZIP_LOCAL_HEADER_SIZE) ||
        !ZipHasSignature(l, ZIP_LOCAL_HEADER_SIGNATURE))
        RefuseEntry(name, "local header is missing or damaged");
    ZipLocalHeader& local = entry.local;
    ZipDecodeLocalHeader(l, &local);
    uint64_t dataAt = localAt + ZIP_LOCAL_HEADER_SIZE + local.nameLength + local.extraLength;
    if (dataAt > central.start) RefuseEntry(name, "local header is cut short");
    Bytes localName = ReadBytes(source, localAt + ZIP_LOCAL_HEADER_SIZE, local.nameLength, "a local header");
    entry.localExtra =
        ReadBytes(source, localAt + ZIP_LOCAL_HEADER_SIZE + local.nameLength, local.extraLength, "a local header");
    if (std::string(localName.begin(), localName.end()) != name)
        RefuseEntry(name, "local header names a different file than the central directory");
    if (local.method != c.method) RefuseEntry(name, "local header and central directory disagree on the method");
    const uint16_t readFlags = ZIP_FLAG_ENCRYPTED | ZIP_FLAG_DATA_DESCRIPTOR;
    if ((local.flags & readFlags) != (c.flags & readFlags))
        RefuseEntry(name, "local header and central directory disagree on encryption or data descriptor");
    if (HasExtraField(entry.localExtra, ZIP64_EXTRA_ID))
        RefuseEntry(name, std::string("uses ZIP64") + kCannotReadZip64);
    // A streaming writer leaves zeros here and puts the real values in a
    // data descriptor; anything else must agree with the central copy.
    bool streamed = (local.flags & ZIP_FLAG_DATA_DESCRIPTOR) != 0;
    auto agrees = [&](uint32_t inLocal, uint32_t inCentral) {
        return inLocal == inCentral || (streamed && inLocal == 0);
    };
    // Info-ZIP, encrypting into a pipe, writes there the time the
    // password is checked against (the check byte of bit 3) for the CRC,
    // and for a stored entry its size before the encryption header.
    bool infoZipPipe = streamed && encrypted && local.crc32 == uint32_t(local.modTime) << 16;
    bool packedAgrees =
        agrees(local.compressedSize, c.compressedSize) ||
        (infoZipPipe && uint64_t(local.compressedSize) + ZIP_ENCRYPTION_HEADER_SIZE == c.compressedSize);
    if (!(agrees(local.crc32, c.crc32) || infoZipPipe) || !packedAgrees ||
        !agrees(local.uncompressedSize, c.uncompressedSize))
        RefuseEntry(name, "local header and central directory disagree on the CRC or sizes");
    if (dataAt + c.compressedSize > central.start)
        RefuseEntry(name, "data runs past the start of the central directory");
    CopyCentralIntoLocal(entry);
    entry.localOffset = localAt;
    entry.dataOffset = dataAt;
}

// Entries must not share bytes: the program reads each local header once,
// front to back, and overlapping entries would not survive that walk.
void RefuseOverlaps(const ZipArchive& archive) {
    std::vector<const ZipEntry*> byOffset;
    for (const ZipEntry& e : archive.entries) byOffset.push_back(&e);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const ZipEntry* a, const ZipEntry* b) { return a->localOffset < b->localOffset; });
    for (size_t i = 1; i < byOffset.size(); ++i) {
        const ZipEntry& before = *byOffset[i - 1];
        if (before.dataOffset + before.central.compressedSize > byOffset[i]->localOffset)
            RefuseEntry(byOffset[i]->name, "overlaps the data of " + QuoteEntry(before.name));
    }
}

}  // namespace

ZipArchive ReadZip(ByteSource& source, uint32_t codePage, bool otherMethods) {
    ZipArchive archive;
    CentralDirectory central = ReadCentralDirectory(source, archive.comment);
    size_t at = 0;
    for (unsigned index = 0; index < central.entries; ++index) {
        ZipEntry entry = DecodeCentralEntry(central.bytes, at, index);
        JudgeCentralEntry(entry, codePage, otherMethods);
        JoinLocalHeader(source, central, entry);
        archive.totalSize += entry.central.uncompressedSize;
        archive.entries.push_back(std::move(entry));
    }
    if (at != central.bytes.size())
        Refuse("archive is damaged: the central directory holds more than its end record counts");
    RefuseOverlaps(archive);
    if (archive.totalSize > 0xFFFFFFFFull) Refuse("archive unpacks to more than 4 GiB, which the program cannot count");
    return archive;
}

}  // namespace sfxbuild
