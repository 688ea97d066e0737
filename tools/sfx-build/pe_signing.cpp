// pe_signing.cpp -- the signing part of the --check report.
#include "pe_signing.h"

#include <algorithm>

#include "pe_image.h"
#include "zip_model.h"

namespace sfxbuild {

namespace {

// Reading the file in 64 KiB pieces keeps memory use fixed whatever the file's size.
constexpr size_t kPiece = 64u << 10;  // even, so 16-bit words never straddle two pieces
// These are the values expected in the certificate table header's revision and type fields, read
// at offsets 4 and 6 of its first eight bytes.
constexpr uint16_t kCertificateRevision = 0x0200, kCertificatePkcs7 = 0x0002;
// The ZIP end record has 22 fixed bytes, and its last two (offset 20) give the length of the
// comment that follows.
constexpr size_t kEndRecordSize = 22;

// Always eight upper-case digits, most significant first: 0x1A2B gives "0x00001A2B".
std::string Hex(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
    return s;
}

// Where the archive's last byte ends: after its end record and comment;
// 0 when there is no end record to go by.
uint64_t ArchiveEnd(ByteSource& file, const SfxConfig& c) {
    // A disk set, a failed read or a missing signature gives 0, so callers skip the checks that
    // need the end. For example, an end record at 1000 with a 10-byte comment ends at 1000 + 22 +
    // 10 = 1032.
    uint8_t end[kEndRecordSize];
    if (c.endRecordOffset == 0 || (c.flags & SFXF_MULTI_DISK) || !file.Read(c.endRecordOffset, end, sizeof end) ||
        Get32(end) != ZIP_END_RECORD_SIGNATURE)
        return 0;
    return uint64_t(c.endRecordOffset) + kEndRecordSize + Get16(end + 20);
}

}  // namespace

// Sums the file as little-endian 16-bit words with the carry folded back in, counts the four
// checksum bytes as zero, and adds the file length. Returns false when a read fails.
bool ComputePeChecksum(ByteSource& file, uint64_t checksumAt, uint32_t& checksum) {
    uint64_t size = file.Size();
    uint64_t sum = 0;
    Bytes piece(kPiece);
    for (uint64_t at = 0; at < size;) {
        size_t n = size_t(std::min<uint64_t>(kPiece, size - at));
        if (!file.Read(at, piece.data(), n)) return false;
        // Only the overlap of this piece with the four checksum bytes is zeroed, so a field split
        // across two pieces is still cleared in both.
        for (uint64_t i = std::max(at, checksumAt); i < std::min(at + n, checksumAt + 4); ++i) piece[size_t(i - at)] = 0;
        if (n % 2) piece[n++] = 0;  // only the last piece can be odd
        for (size_t i = 0; i < n; i += 2) {
            sum += uint32_t(piece[i]) | uint32_t(piece[i + 1]) << 8;
            // Folding after every word keeps the sum within 17 bits.
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        // n may include the pad byte, but that happens only on the last piece, so it just ends the
        // loop.
        at += n;
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    // Example: the bytes 01 00 02 00, checksum elsewhere, sum to 3, and adding the length 4 gives
    // 7.
    checksum = uint32_t(sum + size);
    return true;
}

// Writes findings to out and failures to problems. When head is too short for the NT headers, it
// returns quietly after the first line.
void ReportSigning(ByteSource& file, const Bytes& head, const SfxConfig& c, std::ostream& out,
                   std::vector<std::string>& problems) {
    out << "self-test covers: " << (c.stubCrc ? StubCrcCoverage(c.flags) : "nothing (stubCrc is 0)") << "\n";
    if (head.size() < kLfanewOffset + 4) return;
    uint64_t lfanew = Get32(&head[kLfanewOffset]);
    if (lfanew + kNtHeadersSize > head.size()) return;
    const uint8_t* nt = &head[size_t(lfanew)];
    uint32_t checksum = Get32(nt + kNtChecksum);
    uint32_t certAt = Get32(nt + kNtCertificateEntry), certSize = Get32(nt + kNtCertificateEntry + 4);
    // A certificate entry with either field nonzero counts as signed.
    bool signedFile = certAt != 0 || certSize != 0;

    if (!signedFile) {
        out << "signed: no\n";
    } else {
        out << "signed: yes, a certificate table of " << certSize << " bytes at offset " << certAt << "\n";
        uint64_t certEnd = uint64_t(certAt) + certSize;
        uint64_t archiveEnd = ArchiveEnd(file, c);
        uint8_t header[8];
        // A table under eight bytes, too small for its own header, is reported the same way as one
        // past the end.
        if (certEnd > file.Size() || certSize < sizeof header || !file.Read(certAt, header, sizeof header)) {
            problems.push_back("the certificate table reaches past the end of the file");
        } else {
            if (Get16(header + 4) != kCertificateRevision || Get16(header + 6) != kCertificatePkcs7)
                out << "note: the certificate is not a PKCS #7 signature of revision 2\n";
            // The table must start at or after the archive's start and, when the archive's end is
            // known, at or after that end.
            if (certAt < c.archiveStart || (archiveEnd != 0 && certAt < archiveEnd))
                problems.push_back("the certificate table overlaps the program or the archive");
            else if (archiveEnd != 0)
                out << "certificate follows the archive's end (" << archiveEnd << ") after " << (certAt - archiveEnd)
                    << " bytes of padding\n";
            if (certEnd != file.Size()) out << "note: " << (file.Size() - certEnd) << " bytes follow the certificate table\n";
        }
        // The program reads the first segment of such a set to the end of
        // its own file, so it would take the certificate for archive data.
        if ((c.flags & SFXF_MULTI_DISK) && (c.flags & SFXF_SEGMENTS_EXE))
            problems.push_back("a signed disk set whose first segment lies in the program file: the certificate "
                               "follows the segment; sign only sets with separate .ZIP segments");
        // Without a skip flag, the CRC covers header fields that signing rewrites.
        if (c.stubCrc != 0 && !(c.flags & (SFXF_CRC_SKIP_HEADERS | SFXF_CRC_SKIP_SIGNING)))
            problems.push_back(
                "the file is signed, but its self-test covers the PE checksum and certificate entry that signing "
                "writes: build it again with this sfx-build (or --skip-headers), then sign it");
    }

    // A header checksum of 0 is left unchecked.
    if (checksum != 0) {
        uint32_t actual;
        if (!ComputePeChecksum(file, lfanew + kNtChecksum, actual)) {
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
