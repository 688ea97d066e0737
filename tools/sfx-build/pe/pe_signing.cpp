// pe_signing.cpp -- the signing part of the --check report.
#include "pe/pe_signing.h"

#include <algorithm>

#include "common/zip_model.h"
#include "pe/pe_image.h"

namespace sfxbuild {

namespace {

constexpr size_t kPiece = 64u << 10;  // even, so 16-bit words never straddle two pieces
constexpr uint16_t kCertificateRevision = 0x0200, kCertificatePkcs7 = 0x0002;
constexpr size_t kEndRecordSize = 22;

constexpr size_t kCertificateHeaderSize = 8;  // length, revision, type
constexpr uint64_t kZipSearchWindow = 65536 + 22;

// The length of the DER-encoded signature (a SEQUENCE) at at, within end;
// 0 when there is none.
size_t SignatureLength(const Bytes& d, size_t at, size_t end) {
    if (at + 2 > end || d[at] != 0x30) return 0;
    size_t head = 2, length = d[at + 1];
    if (length & 0x80) {
        size_t n = length & 0x7F;
        if (n == 0 || n > 4 || at + 2 + n > end) return 0;
        length = 0;
        for (size_t i = 0; i < n; ++i) length = length << 8 | d[at + 2 + i];
        head += n;
    }
    return at + head + length <= end ? head + length : 0;
}

std::string Hex(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
    return s;
}

// Where the archive's last byte ends: after its end record and comment;
// 0 when there is no end record to go by.
uint64_t ArchiveEnd(ByteSource& file, const SfxConfig& c) {
    uint8_t end[kEndRecordSize];
    if (c.endRecordOffset == 0 || (c.flags & SFXF_MULTI_DISK) || !file.Read(c.endRecordOffset, end, sizeof end) ||
        LeGet32(end) != ZIP_END_RECORD_SIGNATURE)
        return 0;
    return uint64_t(c.endRecordOffset) + kEndRecordSize + LeGet16(end + ZIP_AT(ZipEndRecord, commentLength));
}

// Bytes a signature leaves readable to other tools: anything in the
// certificate table after each signature beyond its padding to 8 bytes, and
// any Zip record between the archive's end and the end of the file (a Zip
// tool would find a second archive there, and the signature still
// verifies, since the certificate table is outside what it covers).
void ReportHiddenBytes(ByteSource& file, uint64_t certAt, uint64_t certSize, uint64_t archiveEnd,
                       std::vector<std::string>& problems) {
    Bytes table(static_cast<size_t>(certSize));
    if (!file.Read(certAt, table.data(), table.size())) return;
    for (size_t at = 0; at + kCertificateHeaderSize <= table.size();) {
        size_t length = LeGet32(&table[at]);
        size_t used = SignatureLength(table, at + kCertificateHeaderSize, std::min(table.size(), at + length));
        if (length < kCertificateHeaderSize || at + length > table.size() || used == 0) {
            problems.push_back("the certificate table holds an entry that is not a signature");
            break;
        }
        size_t end = std::min(table.size(), (at + length + 7) / 8 * 8);
        size_t signatureEnd = at + kCertificateHeaderSize + used;
        bool padding = end - signatureEnd < 8;
        for (size_t i = signatureEnd; i < end; ++i) padding &= table[i] == 0;
        if (!padding) {
            problems.push_back(std::to_string(end - signatureEnd) +
                               " bytes follow the signature in the certificate table, "
                               "beyond its padding: other tools may read them");
            break;
        }
        at = end;
    }
    if (archiveEnd == 0) return;
    Bytes tail(size_t(file.Size() - std::min(file.Size(), archiveEnd)));
    if (!file.Read(archiveEnd, tail.data(), tail.size())) return;
    for (size_t at = 0; at + ZIP_SIGNATURE_SIZE <= tail.size(); ++at) {
        enum ZipRecordKind kind = ZipRecordKindOf(&tail[at]);
        if (kind == ZIP_KIND_LOCAL_HEADER || kind == ZIP_KIND_CENTRAL_HEADER || kind == ZIP_KIND_END_RECORD) {
            problems.push_back("a Zip record at offset " + std::to_string(archiveEnd + at) +
                               ", after the archive's end: Zip tools may read a second archive there");
            return;
        }
    }
}

}  // namespace

bool ComputePeChecksum(ByteSource& file, uint64_t checksumAt, uint32_t& checksum) {
    uint64_t size = file.Size();
    uint64_t sum = 0;
    Bytes piece(kPiece);
    for (uint64_t at = 0; at < size;) {
        size_t n = size_t(std::min<uint64_t>(kPiece, size - at));
        if (!file.Read(at, piece.data(), n)) return false;
        for (uint64_t i = std::max(at, checksumAt); i < std::min(at + n, checksumAt + 4); ++i)
            piece[size_t(i - at)] = 0;
        if (n % 2) piece[n++] = 0;  // only the last piece can be odd
        for (size_t i = 0; i < n; i += 2) {
            sum += uint32_t(piece[i]) | uint32_t(piece[i + 1]) << 8;
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        at += n;
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    checksum = uint32_t(sum + size);
    return true;
}

void ReportSigning(ByteSource& file, const Bytes& head, const SfxConfig& c, std::ostream& out,
                   std::vector<std::string>& problems) {
    out << "self-test covers: " << (c.stubCrc ? StubCrcCoverage(c.flags) : "nothing (built with --no-stub-crc)")
        << "\n";
    if (head.size() < PE_DOS_HEADER_SIZE) return;
    uint64_t lfanew = LeGet32(&head[PE_LFANEW_OFFSET]);
    if (lfanew + PE_NT_HEADERS_SIZE > head.size()) return;
    PeNtHeaders nt;
    PeDecodeNtHeaders(&head[size_t(lfanew)], &nt);
    uint32_t checksum = nt.optional.checkSum;
    uint32_t certAt = nt.optional.directories[PE_DIRECTORY_SECURITY].address;
    uint32_t certSize = nt.optional.directories[PE_DIRECTORY_SECURITY].size;
    bool signedFile = certAt != 0 || certSize != 0;

    if (!signedFile) {
        out << "signed: no\n";
    } else {
        out << "signed: yes, a certificate table of " << certSize << " bytes at offset " << certAt << "\n";
        uint64_t certEnd = uint64_t(certAt) + certSize;
        uint64_t archiveEnd = ArchiveEnd(file, c);
        uint8_t header[8];
        if (certEnd > file.Size() || certSize < sizeof header || !file.Read(certAt, header, sizeof header)) {
            problems.push_back("the certificate table reaches past the end of the file");
        } else {
            if (LeGet16(header + 4) != kCertificateRevision || LeGet16(header + 6) != kCertificatePkcs7)
                out << "note: the certificate is not a PKCS #7 signature of revision 2\n";
            if (certAt < c.archiveStart || (archiveEnd != 0 && certAt < archiveEnd))
                problems.push_back("the certificate table overlaps the program or the archive");
            else if (archiveEnd != 0)
                out << "certificate follows the archive's end (" << archiveEnd << ") after " << (certAt - archiveEnd)
                    << " bytes of padding\n";
            if (certEnd != file.Size())
                problems.push_back(std::to_string(file.Size() - certEnd) + " bytes follow the certificate table");
            ReportHiddenBytes(file, certAt, certSize, archiveEnd, problems);
            // Zip tools look for the end record in the last 64 KiB and 22
            // bytes of the file (Python's zipfile does); the certificate
            // must not push it out of there.
            if (archiveEnd != 0 && file.Size() - c.endRecordOffset > kZipSearchWindow)
                problems.push_back("the end record lies " + std::to_string(file.Size() - c.endRecordOffset) +
                                   " bytes before the end of the file: Zip tools that search the last " +
                                   std::to_string(kZipSearchWindow) + " bytes will not find the archive");
        }
        // A signature covers the program file, never the segments it
        // extracts; with .EXE segments the certificate would even be read as
        // archive data.  Disk sets are built so that signing breaks their
        // self-test.
        if (c.flags & SFXF_MULTI_DISK)
            problems.push_back(
                "a signed disk set: the signature does not cover the segments the program extracts, "
                "so disk sets cannot be signed");
        if (c.stubCrc != 0 && !(c.flags & (SFXF_CRC_SKIP_HEADERS | SFXF_CRC_SKIP_SIGNING)))
            problems.push_back(
                "the file is signed, but its self-test covers the PE checksum and certificate entry that signing "
                "writes: build it again with this sfx-build (or --skip-headers), then sign it");
    }

    if (checksum != 0) {
        uint32_t actual;
        if (!ComputePeChecksum(file, lfanew + PE_CHECKSUM_OFFSET, actual)) {
            problems.push_back("the file cannot be read");
        } else if (actual == checksum) {
            out << "PE checksum: " << Hex(checksum) << " (matches the file)\n";
        } else if (signedFile) {
            problems.push_back("the PE checksum is " + Hex(actual) + ", the header holds " + Hex(checksum) +
                               ": the file was changed after it was signed");
        } else {
            out << "note: the PE checksum " << Hex(checksum) << " does not match the file (" << Hex(actual) << ")\n";
        }
    }
}

}  // namespace sfxbuild
