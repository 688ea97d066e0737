// The shared record layouts: each encoder puts every field where the file
// format has it, each decoder reads it back from there, and the signature
// names the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/settings_block_layout.h"
#include "format/sfx_config_record.h"
#include "format/zip_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A field as the format documents it: offset from the record's first byte,
// width, and the value the test puts there.
struct Field {
    const char* name;
    size_t offset, width;
    uint32_t value;
};

// Reads the field as a little-endian value. Calling at() on the field's last byte makes a field
// that runs past the buffer throw instead of reading beyond it; the pointer then steps back to the
// first byte. For example, "crc" at offset 14 with width 4 checks that index 17 exists and reads
// bytes 14 to 17. Any width other than 2 is read as 4 bytes.
uint32_t ValueAt(const Bytes& b, const Field& f) {
    return f.width == 2 ? LeGet16(&b.at(f.offset + 1) - 1) : LeGet32(&b.at(f.offset + 3) - 3);
}

TEST(FormatRecords, EveryFieldLiesWhereTheZipFormatPutsIt) {
    // The aggregate values follow each struct's member order, and the cases below repeat them at
    // their expected offsets. Distinct values such as 0xCAFEBABE make a swapped or shifted field
    // show up as a mismatch rather than an accidental match.
    ZipLocalHeader local{0x0A14, 0x0809, 8, 0x6000, 0x5821, 0xCAFEBABE, 0x11223344, 0x55667788, 200, 0x0102};
    ZipCentralHeader central{0x0314,     0x0A14, 0x0809, 8,      0x6000, 0x5821, 0xCAFEBABE, 0x11223344,
                             0x55667788, 200,    0x0102, 0x0304, 0x0005, 0x0607, 0x81ED0020, 0x99AABBCC};
    ZipEndRecord end{1, 2, 3, 4, 0x12345678, 0x9ABCDEF0, 0xFFFF};
    ZipDataDescriptor descriptor{0xCAFEBABE, 0x11223344, 0x55667788};
    // Each buffer is zero-filled to its record's size constant. tag0 and tag1 are the third and
    // fourth signature bytes, after 'P' and 'K'.
    struct Case {
        const char* record;
        Bytes bytes;
        uint8_t tag0, tag1;
        std::vector<Field> fields;
    } cases[] = {
        {"local header",
         Bytes(ZIP_LOCAL_HEADER_SIZE),
         3,
         4,
         {{"version", 4, 2, 0x0A14},
          {"flags", 6, 2, 0x0809},
          {"method", 8, 2, 8},
          {"time", 10, 2, 0x6000},
          {"date", 12, 2, 0x5821},
          {"crc", 14, 4, 0xCAFEBABE},
          {"compressed", 18, 4, 0x11223344},
          {"uncompressed", 22, 4, 0x55667788},
          {"name length", 26, 2, 200},
          {"extra length", 28, 2, 0x0102}}},
        {"central header",
         Bytes(ZIP_CENTRAL_HEADER_SIZE),
         1,
         2,
         {{"made by", 4, 2, 0x0314},
          {"version", 6, 2, 0x0A14},
          {"flags", 8, 2, 0x0809},
          {"method", 10, 2, 8},
          {"time", 12, 2, 0x6000},
          {"date", 14, 2, 0x5821},
          {"crc", 16, 4, 0xCAFEBABE},
          {"compressed", 20, 4, 0x11223344},
          {"uncompressed", 24, 4, 0x55667788},
          {"name length", 28, 2, 200},
          {"extra length", 30, 2, 0x0102},
          {"comment length", 32, 2, 0x0304},
          {"disk", 34, 2, 5},
          {"internal", 36, 2, 0x0607},
          {"external", 38, 4, 0x81ED0020},
          {"local offset", 42, 4, 0x99AABBCC}}},
        {"end record",
         Bytes(ZIP_END_RECORD_SIZE),
         5,
         6,
         {{"disk", 4, 2, 1},
          {"central disk", 6, 2, 2},
          {"entries on disk", 8, 2, 3},
          {"total entries", 10, 2, 4},
          {"central size", 12, 4, 0x12345678},
          {"central offset", 16, 4, 0x9ABCDEF0},
          {"comment length", 20, 2, 0xFFFF}}},
        {"data descriptor",
         Bytes(ZIP_DESCRIPTOR_SIZE),
         7,
         8,
         {{"crc", 4, 4, 0xCAFEBABE}, {"compressed", 8, 4, 0x11223344}, {"uncompressed", 12, 4, 0x55667788}}},
    };
    // These indices must stay in step with the order of the cases array.
    ZipEncodeLocalHeader(cases[0].bytes.data(), &local);
    ZipEncodeCentralHeader(cases[1].bytes.data(), &central);
    ZipEncodeEndRecord(cases[2].bytes.data(), &end);
    ZipEncodeDataDescriptor(cases[3].bytes.data(), &descriptor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(c.bytes[0], 'P');
        EXPECT_EQ(c.bytes[1], 'K');
        EXPECT_EQ(c.bytes[2], c.tag0);
        EXPECT_EQ(c.bytes[3], c.tag1);
        // The running end starts after the 4-byte signature. Each field must begin exactly where
        // the previous one ended, so a gap or an overlap fails. The fields must also end at the
        // size constant: 30 for the local header, 46 for the central header, 22 for the end record
        // and 16 for the descriptor.
        size_t covered = ZIP_SIGNATURE_SIZE;
        for (const Field& f : c.fields) {
            EXPECT_EQ(ValueAt(c.bytes, f), f.value) << f.name;
            EXPECT_EQ(f.offset, covered) << f.name << " follows the field before it";
            covered = f.offset + f.width;
        }
        EXPECT_EQ(covered, c.bytes.size()) << "the fields fill the record";
    }

    // The decoders give back what was encoded.
    ZipLocalHeader l;
    // Decoding the encoded bytes must give back the struct that was encoded.
    ZipDecodeLocalHeader(cases[0].bytes.data(), &l);
    EXPECT_EQ(std::memcmp(&l, &local, sizeof l), 0);
    ZipCentralHeader h;
    ZipDecodeCentralHeader(cases[1].bytes.data(), &h);
    EXPECT_EQ(std::memcmp(&h, &central, sizeof h), 0);
    ZipEndRecord e;
    ZipDecodeEndRecord(cases[2].bytes.data(), &e);
    EXPECT_EQ(std::memcmp(&e, &end, sizeof e), 0);
    ZipDataDescriptor d;
    ZipDecodeDataDescriptor(cases[3].bytes.data(), &d);
    EXPECT_EQ(std::memcmp(&d, &descriptor, sizeof d), 0);
}

// Only the four signature byte patterns listed, plus the two spanning ones, name a kind. Lowercase
// 'k', swapped letters, reversed tag bytes and all zeros all give ZIP_KIND_COUNT, so tag order and
// case both matter.
TEST(FormatRecords, TheSignatureNamesTheRecord) {
    struct {
        Bytes bytes;
        ZipRecordKind kind;
    } cases[] = {
        {{'P', 'K', 3, 4}, ZIP_KIND_LOCAL_HEADER},
        {{'P', 'K', 1, 2}, ZIP_KIND_CENTRAL_HEADER},
        {{'P', 'K', 5, 6}, ZIP_KIND_END_RECORD},
        {{'P', 'K', 7, 8}, ZIP_KIND_SPANNING},
        {{'P', 'K', '0', '0'}, ZIP_KIND_SPANNING_MARKER},
        {{'P', 'K', 6, 7}, ZIP_KIND_COUNT},
        {{'P', 'k', 3, 4}, ZIP_KIND_COUNT},
        {{'K', 'P', 3, 4}, ZIP_KIND_COUNT},
        {{'P', 'K', 4, 3}, ZIP_KIND_COUNT},
        {{0, 0, 0, 0}, ZIP_KIND_COUNT},
    };
    // The failure message prints the four signature bytes as text.
    for (const auto& c : cases)
        EXPECT_EQ(ZipRecordKindOf(c.bytes.data()), c.kind) << std::string(c.bytes.begin(), c.bytes.end());

    // This ties the two spanning encoders to the classifier: what they write must be recognised as
    // their own kind.
    uint8_t spanning[4], marker[4];
    ZipEncodeSpanning(spanning);
    ZipEncodeSpanningMarker(marker);
    EXPECT_EQ(ZipRecordKindOf(spanning), ZIP_KIND_SPANNING);
    EXPECT_EQ(ZipRecordKindOf(marker), ZIP_KIND_SPANNING_MARKER);
}

TEST(FormatRecords, TheConfigurationRecordKeepsItsSignatureAndReservedBytes) {
    Bytes found(SFX_CONFIG_SIZE);
    // Every byte starts out different, so a byte that comes back from the wrong place is visible.
    // The uint8_t cast wraps after 0xFF.
    for (size_t i = 0; i < found.size(); ++i) found[i] = uint8_t(0xA0 + i);
    SfxConfig c;
    SfxConfigDecode(found.data(), &c);
    const struct {
        const char* name;
        size_t offset, width;
        uint32_t value;
    } fields[] = {{"stubCrc", 8, 4, 0x01020304},
                  {"archiveStart", 12, 4, 0x05060708},
                  {"settingsOffset", 16, 4, 0x090A0B0C},
                  {"endRecordOffset", 20, 4, 0x0D0E0F10},
                  {"totalSize", 24, 4, 0x11121314},
                  {"flags", 28, 4, SFXF_AUTO | SFXF_MULTI_DISK},
                  {"completeMarker", 42, 2, SFX_COMPLETE_MARKER},
                  {"entryPointRva", 54, 4, 0x00401000}};
    c.stubCrc = fields[0].value;
    c.archiveStart = fields[1].value;
    c.settingsOffset = fields[2].value;
    c.endRecordOffset = fields[3].value;
    c.totalSize = fields[4].value;
    c.flags = fields[5].value;
    c.completeMarker = uint16_t(fields[6].value);
    c.entryPointRva = fields[7].value;
    Bytes out(SFX_CONFIG_SIZE);
    // The output buffer starts zeroed, yet its non-field bytes must equal found's. The decoded
    // SfxConfig therefore has to carry the signature and reserved bytes through to the encoder.
    SfxConfigEncode(out.data(), &c);
    // Marks bytes 8 to 31, 42 and 43, and 54 to 57 as fields. Every other byte is checked against
    // the found pattern.
    std::vector<bool> isField(SFX_CONFIG_SIZE, false);
    for (const auto& f : fields) {
        uint32_t value = f.width == 2 ? LeGet16(&out[f.offset]) : LeGet32(&out[f.offset]);
        EXPECT_EQ(value, f.value) << f.name;
        for (size_t i = 0; i < f.width; ++i) isField[f.offset + i] = true;
    }
    for (size_t i = 0; i < out.size(); ++i)
        if (!isField[i]) EXPECT_EQ(out[i], found[i]) << "byte " << i << " (signature or reserved) is kept";

    // The signature macro expands to a brace list of bytes, and its first SFX_SIGNATURE_SIZE bytes
    // are compared with an 8-byte literal.
    const uint8_t signature[] = {SFX_CONFIG_SIGNATURE_BYTES};
    EXPECT_EQ(std::string(signature, signature + SFX_SIGNATURE_SIZE), std::string("QZT\x01sfx\x02", 8));
}

// Every block is built with an explicit length, because the embedded NULs would otherwise end the
// literal early. In "all five" the 25 bytes split into starts 0, 7, 8, 14 and 20. In "bytes after
// the fifth" the starts are 0, 2, 4, 6 and 8, each of length 1, and "tail" is ignored.
TEST(FormatRecords, ASettingsBlockHoldsFiveTerminatedStrings) {
    struct {
        const char* label;
        std::string block;
        bool whole;
        std::vector<std::string> strings;
    } cases[] = {
        {"all five",
         std::string("C:\\Out\0\0Hello\0Title\0Info\0", 25),
         true,
         {"C:\\Out", "", "Hello", "Title", "Info"}},
        {"all empty", std::string(5, '\0'), true, {"", "", "", "", ""}},
        {"bytes after the fifth", std::string("a\0b\0c\0d\0e\0tail", 14), true, {"a", "b", "c", "d", "e"}},
        {"four terminators", std::string("a\0b\0c\0d\0e", 9), false, {}},
        {"empty block", std::string(), false, {}},
    };
    for (const auto& c : cases) {
        size_t starts[SETTINGS_STRING_COUNT], lengths[SETTINGS_STRING_COUNT];
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.block.data());
        // A nonzero return means five terminators were found. This is an ASSERT because starts and
        // lengths are only read on success, and on failure they may be unset.
        ASSERT_EQ(SettingsBlockSplit(bytes, c.block.size(), starts, lengths) != 0, c.whole) << c.label;
        if (!c.whole) continue;
        for (int i = 0; i < SETTINGS_STRING_COUNT; ++i)
            EXPECT_EQ(c.block.substr(starts[i], lengths[i]), c.strings[size_t(i)]) << c.label << " string " << i;
    }
}

}  // namespace
