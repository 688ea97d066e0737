// The finished file's Windows resources: the stub's own kept, the icon
// replaced by the publisher's, the version information added, all read back
// with an independent PE reader (pefile, through tests/support/
// pe_resources_read.py), and the layout the loader and the self-test need.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "cli/cli.h"
#include "support/builder_fixtures.h"

using namespace builder_test;

namespace {

// Runs the builder with a default stub that does not exist, so every call names its stub with
// --stub or only uses --check. Standard output and standard error are joined into messages so that
// tests can count the lines of a refusal.
int Build(const std::vector<std::string>& args, std::string& messages) {
    std::ostringstream out, err;
    int code = sfxbuild::RunBuilder(args, "/nonexistent/sfx-stub.exe", out, err);
    messages = out.str() + err.str();
    return code;
}

// Lower-case hex, two digits per byte, so that expected bytes compare directly with the data
// strings ReadBack holds.
std::string Hex(const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t c : b) out += std::string{digits[c >> 4], digits[c & 15]};
    return out;
}

// Rounds v up to a multiple of a: AlignUp(0x1234, 0x1000) is 0x2000, and AlignUp(0x2000, 0x1000)
// stays 0x2000.
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// An icon bitmap: header, palette (up to 8 bits), colour rows and mask.
Bytes Bitmap(unsigned size, unsigned bits, uint8_t shade) {
    Bytes b;
    // BITMAPINFOHEADER: its size 40, the width, and twice the height, because an icon bitmap
    // stacks the colour rows and the mask rows.
    for (uint32_t v : {40u, size, 2 * size}) Add32(b, v);
    // Planes 1, then the bit count.
    Add16(b, 1);
    Add16(b, bits);
    // Compression 0 (none); the image size, resolution and colour-count fields are all 0.
    for (int i = 0; i < 6; ++i) Add32(b, 0);
    // A palette of 2^bits entries only for 8 bits or fewer; shade varies its colours from one
    // image to another.
    if (bits <= 8)
        for (unsigned i = 0; i < (1u << bits); ++i) Add32(b, i * shade);
    // Rows are padded to 4 bytes. For 16 pixels at 4 bits the stride is (64+31)/32*4 = 8 bytes,
    // and the 1-bit mask row is 4 bytes.
    size_t stride = (size * bits + 31) / 32 * 4, mask = (size + 31) / 32 * 4;
    // The pixel bytes follow a pattern seeded by shade, so images of the same size and depth still
    // differ byte for byte.
    for (size_t i = 0; i < stride * size; ++i) b.push_back(uint8_t(i * 7 + shade));
    b.insert(b.end(), mask * size, 0);
    return b;
}

// Builds a minimal RGBA PNG of the given size: the signature, an IHDR chunk, one zlib IDAT chunk
// and IEND.
Bytes Png(unsigned width, unsigned height) {
    auto big32 = [](Bytes& b, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
    };
    // Each chunk is its data length in big-endian order, its four-letter type and its data, then a
    // CRC taken over the type and data together, as PNG requires.
    auto chunk = [&](Bytes& b, const char* kind, const Bytes& data) {
        big32(b, uint32_t(data.size()));
        Bytes body(kind, kind + 4);
        body.insert(body.end(), data.begin(), data.end());
        b.insert(b.end(), body.begin(), body.end());
        big32(b, Crc(body));
    };
    Bytes header;
    big32(header, width);
    big32(header, height);
    // Bit depth 8 and colour type 6 (RGBA), followed by compression 0, filter 0 and no interlace.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    // Each row is one filter byte plus 4 bytes per pixel, all filled with the same value.
    Bytes rows(size_t(height) * (1 + 4 * width), 0x5A);
    // compressBound gives room for the worst case; packed is then shrunk to the length compress
    // reports.
    uLongf packedSize = compressBound(uLong(rows.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, rows.data(), uLong(rows.size()));
    packed.resize(packedSize);
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

struct IcoImage {
    unsigned size;  // what the directory says (256 written as 0)
    uint16_t bitCount;
    Bytes data;
};

// What an .ico file's directory and an icon group share: the header, and
// for each image the first 12 bytes of its entry; after each, where (the
// file) or which (the group) the image is, as `place` adds it for image n.
template <typename Place>
Bytes IconDirectory(const std::vector<IcoImage>& images, Place place) {
    Bytes out;
    // Header: reserved 0, type 1 (icon), then the number of images.
    Add16(out, 0);
    Add16(out, 1);
    Add16(out, uint32_t(images.size()));
    for (size_t n = 0; n < images.size(); ++n) {
        // Width and height bytes, then colour count and a reserved byte, both 0; the uint8_t
        // conversion is what turns 256 into 0.
        out.insert(out.end(), {uint8_t(images[n].size), uint8_t(images[n].size), 0, 0});
        // Planes 1, the bit count, and the image's byte length; place then appends the field that
        // differs between a file and a group.
        Add16(out, 1);
        Add16(out, images[n].bitCount);
        Add32(out, uint32_t(images[n].data.size()));
        place(out, n);
    }
    return out;
}

Bytes Ico(const std::vector<IcoImage>& images) {
    // The first image follows the 6-byte header and one 16-byte entry per image, so with the four
    // publisher images it starts at byte 70. Each later offset adds the sizes of the images before
    // it.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    Bytes out = IconDirectory(images, [&](Bytes& entry, size_t n) {
        Add32(entry, offset);
        offset += uint32_t(images[n].data.size());
    });
    for (const IcoImage& i : images) out.insert(out.end(), i.data.begin(), i.data.end());
    return out;
}

// The icon group Windows expects for these images, numbered from 1.
Bytes Group(const std::vector<IcoImage>& images) {
    // Group entries end in a 2-byte resource id instead of a 4-byte offset, making each 14 bytes;
    // four images give 6 + 4*14 = 62 bytes.
    return IconDirectory(images, [](Bytes& entry, size_t n) { Add16(entry, uint32_t(n + 1)); });
}

const std::vector<IcoImage>& PublisherImages() {
    // Built once and kept, so every build and every comparison uses the same bytes: four images at
    // 4, 32 and 8 bits, with the last one a 256-pixel PNG.
    static const std::vector<IcoImage> images = {
        {16, 4, Bitmap(16, 4, 3)}, {32, 32, Bitmap(32, 32, 9)}, {48, 8, Bitmap(48, 8, 1)}, {256, 32, Png(256, 256)}};
    return images;
}

// A Python with pefile ("" when there is none).
const std::string& PefilePython() {
    // Probed once per process; the first interpreter that can import pefile is kept, and "" makes
    // SetUp skip the tests.
    static std::string found = [] {
        for (const char* python : {"python3", "/usr/bin/python3"})
            if (RunShell(std::string(python) + " -c 'import pefile' >/dev/null 2>&1") == 0) return std::string(python);
        return std::string();
    }();
    return found;
}

struct ReadBack {
    std::map<std::string, std::vector<std::string>> resources;  // "TYPE NAME LANGUAGE" -> hex data
    std::string fixed;
    // The version string table, key to value.
    std::map<std::string, std::string> strings;
    // Anything the script reported as a WARN line.
    std::vector<std::string> warnings;
    // Matches the type followed by a space, so type "3" lists "3 1 1033" but not a key of type
    // "34".
    std::vector<std::string> Keys(const std::string& type) const {
        std::vector<std::string> out;
        for (auto& [key, data] : resources)
            if (key.compare(0, type.size() + 1, type + " ") == 0) out.push_back(key);
        return out;
    }
    std::string Data(const std::string& key) const {
        auto it = resources.find(key);
        // A missing key and a key seen more than once both give "(not once)", which no Hex result
        // equals, so either case fails the comparison.
        return it == resources.end() || it->second.size() != 1 ? "(not once)" : it->second[0];
    }
};

// Runs the pefile script on the file and sorts its output lines by prefix; lines with any other
// prefix are ignored.
ReadBack Read(const fs::path& file) {
    std::string output;
    int code =
        RunCapture(PefilePython() + " " + Quote(fs::path(SFX_SOURCE_DIR) / "tests/support/pe_resources_read.py") + " " +
                       Quote(file),
                   output);
    EXPECT_EQ(code, 0) << output;
    ReadBack r;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 4, "RES ") == 0) {
            // The hex data comes after the last space; the key before it holds spaces of its own.
            size_t hexAt = line.rfind(' ');
            r.resources[line.substr(4, hexAt - 4)].push_back(line.substr(hexAt + 1));
        } else if (line.compare(0, 6, "FIXED ") == 0) {
            r.fixed = line.substr(6);
        } else if (line.compare(0, 7, "STRING ") == 0) {
            // The split is at the first '=', so a value may itself contain '='.
            size_t equals = line.find('=');
            r.strings[line.substr(7, equals - 7)] = line.substr(equals + 1);
        } else if (line.compare(0, 5, "WARN ") == 0) {
            r.warnings.push_back(line.substr(5));
        }
    }
    return r;
}

// The fields of one PE section header that the layout checks need.
struct Section {
    std::string name;
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};

class BuilderResources : public ::testing::Test {
protected:
    void SetUp() override {
        stub = TestStub();
        REQUIRE_PART(!stub.empty(), "the i686 cross compiler that makes the test stub");
        REQUIRE_PART(!PefilePython().empty(), "python3-pefile, which reads the resources back");
        WriteFile(dir / "in/readme.txt", Text("read me\n"));
        // The input archive is zipped from in/ with -X, and its comment is read from /dev/null, so
        // it is empty.
        ASSERT_EQ(RunShell("cd " + Quote(dir / "in") + " && zip -qrX ../in.zip . -z < /dev/null"), 0);
        WriteFile(dir / "publisher.ico", Ico(PublisherImages()));
    }
    std::string Path(const std::string& name) { return (dir / name).string(); }

    // The test stub with resources of its own: a manifest, an icon and a
    // resource of a named type; with relocations after them or without
    // (then the resource section is the last one).
    fs::path ResourceStub(bool relocations, const std::string& manifest = "<assembly manifestVersion=\"1.0\"/>",
                          const std::string& name = "") {
        // Without a name, the file is named for its kind so both kinds can exist side by side.
        // Each call rewrites the files under stub/ before compiling them.
        fs::path exe = dir / (!name.empty() ? name : relocations ? "rsrc-reloc.exe" : "rsrc-last.exe");
        WriteFile(dir / "stub/manifest.xml", Text(manifest));
        WriteFile(dir / "stub/stub.ico", Ico({{32, 4, Bitmap(32, 4, 5)}, {16, 4, Bitmap(16, 4, 6)}}));
        // Type 24 is the manifest, ICON gives the icon images and their group, and HELLO of type
        // NOTES is a named resource of a named type.
        WriteFile(dir / "stub/stub.rc",
                  Text("1 24 \"manifest.xml\"\n1 ICON \"stub.ico\"\nHELLO NOTES { \"kept as it is\" }\n"));
        std::string object = Quote(dir / "stub/stub.o");
        // A failed resource compile or link returns an empty path, which callers assert against.
        if (RunShell("cd " + Quote(dir / "stub") + " && i686-w64-mingw32-windres -O coff -i stub.rc -o " + object) != 0)
            return {};
        // With --disable-reloc-section the linker writes no .reloc, so .rsrc is the last section,
        // as the first test asserts.
        std::string command = "i686-w64-mingw32-gcc -O1 -mwindows -s -I" + Quote(fs::path(SFX_SOURCE_DIR) / "src") +
                              " " + std::string(relocations ? "" : "-Wl,--disable-reloc-section ") + "-o " +
                              Quote(exe) + " " + Quote(fs::path(SFX_SOURCE_DIR) / "tests/support/builder_test_stub.c") +
                              " " + object;
        return RunShell(command) == 0 ? exe : fs::path();
    }

    // e_lfanew is at offset 60 and the section count at lfanew+6. The first section header is at
    // lfanew+248, past the 4-byte signature, the 20-byte file header and a 224-byte PE32 optional
    // header. Each section header is 40 bytes.
    static std::vector<Section> Sections(const Bytes& b) {
        std::vector<Section> out;
        uint32_t lfanew = Get32(b, 60);
        for (unsigned i = 0; i < Get16(b, lfanew + 6); ++i) {
            size_t s = lfanew + 248 + 40 * i;
            // The 8-byte name is cut at its first NUL by c_str(). VirtualSize, VirtualAddress,
            // SizeOfRawData and PointerToRawData follow at offsets 8, 12, 16 and 20.
            out.push_back({std::string(b.begin() + long(s), b.begin() + long(s) + 8).c_str(), Get32(b, s + 8),
                           Get32(b, s + 12), Get32(b, s + 16), Get32(b, s + 20)});
        }
        return out;
    }

    TempDir dir;
    fs::path stub;
};

}  // namespace

TEST_F(BuilderResources, TheStubsResourcesThePublishersIconAndTheVersionReadBackIndependently) {
    fs::path last = ResourceStub(false), relocated = ResourceStub(true);
    ASSERT_FALSE(last.empty() || relocated.empty());
    // The two stubs differ only in layout: .rsrc is last in one, and .reloc follows it in the
    // other.
    ASSERT_EQ(Sections(ReadFile(last)).back().name, ".rsrc");
    ASSERT_EQ(Sections(ReadFile(relocated)).back().name, ".reloc");
    const struct {
        const char* label;
        fs::path stub;
        bool ownResources;
    } stubs[] = {
        {"a stub without resources", stub, false},
        {"a stub whose resource section is the last", last, true},
        {"a stub with relocations after its resources", relocated, true},
    };
    const std::string copyright = "\xC2\xA9 2026 \xC3\x9Cn\xC3\xAF Corp";
    const std::string box = "Box \xF0\x9F\x93\xA6";  // a character that takes two UTF-16 units
    for (const auto& s : stubs) {
        SCOPED_TRACE(s.label);
        std::string messages;
        fs::path out = dir / "Setup Pack.exe";
        // Comments is given twice, with different case; the expected strings show the key matched
        // regardless of case and the later value kept. The --version-info=KEY=VALUE form is
        // accepted as well.
        ASSERT_EQ(Build({"--stub", s.stub.string(), "--icon", Path("publisher.ico"), "--version-info",
                         "CompanyName=Acme", "--version-info", "FileVersion=1.2.3.4-beta",
                         "--version-info=ProductVersion=5.6 preview", "--version-info", "LegalCopyright=" + copyright,
                         "--version-info", "comments=first", "--version-info", "Comments=second", "--version-info",
                         "ProductName=" + box, Path("in.zip"), out.string()},
                        messages),
                  0)
            << messages;
        ReadBack r = Read(out);
        EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];

        // The publisher's images, byte for byte, and one group that lists them.
        const std::vector<IcoImage>& images = PublisherImages();
        // Type 3 holds icon images, 14 the icon group, 24 the manifest and 16 the version, all in
        // language 1033. The stub's own icons are replaced, so only the publisher's images,
        // numbered from 1, remain.
        std::vector<std::string> icons = r.Keys("3");
        ASSERT_EQ(icons.size(), images.size());
        for (size_t n = 0; n < images.size(); ++n)
            EXPECT_EQ(r.Data("3 " + std::to_string(n + 1) + " 1033"), Hex(images[n].data)) << "image " << n + 1;
        ASSERT_EQ(r.Keys("14"), std::vector<std::string>{"14 1 1033"});
        EXPECT_EQ(r.Data("14 1 1033"), Hex(Group(images)));

        // The stub's other resources, as they were.
        if (s.ownResources) {
            EXPECT_EQ(r.Data("24 1 1033"), Hex(Text("<assembly manifestVersion=\"1.0\"/>")));
            EXPECT_EQ(r.Data("s:NOTES s:HELLO 1033"), Hex(Text(std::string("kept as it is", 13))));
        }
        // The publisher's images, one group and one version resource, plus the manifest and NOTES
        // when the stub had its own; nothing else may be added or left behind.
        EXPECT_EQ(r.resources.size(), images.size() + 2 + (s.ownResources ? 2 : 0));

        // The fixed versions keep only the leading numbers and fill missing parts with 0, so "5.6
        // preview" becomes 5.6.0.0.
        EXPECT_EQ(r.fixed, "1.2.3.4 5.6.0.0");
        // pefile shows a surrogate pair as two escapes: the pair is looked
        // for in the resource's bytes instead ("Box " U+1F4E6 and the end).
        EXPECT_NE(r.Data("16 1 1033")
                      .find("42006f0078002000"
                            "3dd8e6dc"
                            "0000"),
                  std::string::npos);
        r.strings.erase("ProductName");
        // Apart from ProductName, the table must hold exactly these strings; FileDescription and
        // OriginalFilename are filled in by the builder, the latter from the output file's name.
        std::map<std::string, std::string> strings = {{"CompanyName", "Acme"},
                                                      {"FileDescription", "Self-extracting archive"},
                                                      {"FileVersion", "1.2.3.4-beta"},
                                                      {"ProductVersion", "5.6 preview"},
                                                      {"LegalCopyright", copyright},
                                                      {"Comments", "second"},
                                                      {"OriginalFilename", "Setup Pack.exe"}};
        EXPECT_EQ(r.strings, strings);

        // The resources lie in the section just before _kavlor_, which the
        // directory entry names; every section aligned, the image size right.
        Bytes file = ReadFile(out);
        std::vector<Section> sections = Sections(file);
        // The optional header starts 24 bytes past lfanew; SectionAlignment is at opt+32 and
        // FileAlignment at opt+36.
        uint32_t lfanew = Get32(file, 60), opt = lfanew + 24;
        uint32_t sectionAlignment = Get32(file, opt + 32), fileAlignment = Get32(file, opt + 36);
        ASSERT_GE(sections.size(), 2u);
        EXPECT_EQ(sections.back().name, "_kavlor_");
        const Section& resources = sections[sections.size() - 2];
        EXPECT_EQ(resources.name, ".rsrc");
        // The resource data directory is entry 2 of the table at opt+96: its address must be
        // .rsrc's, and its size must fit inside that section.
        EXPECT_EQ(Get32(file, opt + 96 + 16), resources.virtualAddress);
        EXPECT_LE(Get32(file, opt + 96 + 20), resources.virtualSize);
        for (size_t i = 0; i < sections.size(); ++i) {
            const Section& c = sections[i];
            EXPECT_EQ(c.virtualAddress % sectionAlignment, 0u) << c.name;
            EXPECT_EQ(c.rawPointer % fileAlignment, 0u) << c.name;
            EXPECT_EQ(c.rawSize % fileAlignment, 0u) << c.name;
            if (i > 0) {
                const Section& p = sections[i - 1];
                // Each section must start at the aligned end of the one before it, using the
                // larger of that section's virtual and raw sizes.
                EXPECT_EQ(c.virtualAddress,
                          AlignUp(p.virtualAddress + std::max(p.virtualSize, p.rawSize), sectionAlignment))
                    << c.name << " follows " << p.name;
            }
        }
        // SizeOfImage, at opt+56, must be the aligned end of the last section.
        EXPECT_EQ(Get32(file, opt + 56),
                  AlignUp(sections.back().virtualAddress + sections.back().virtualSize, sectionAlignment));

        // --check lists them and finds the file sound; Zip tools read it.
        std::string report;
        EXPECT_EQ(Build({"--check", out.string()}, report), 0) << report;
        // 62 bytes is the four-entry group, 6 + 4*14. 296 bytes is the 16x16 4-bit bitmap: 40 for
        // the header, 16*4 for the palette, 8*16 for the rows and 4*16 for the mask.
        for (const char* line :
             {"resource: ICON 4 language 1033, ", "resource: GROUP_ICON 1 language 1033, 62 bytes",
              "resource: ICON 1 language 1033, 296 bytes (16x16, 4-bit)", "resource: VERSION 1 language 1033",
              "version: file 1.2.3.4, product 5.6.0.0\n", "version: CompanyName = \"Acme\"\n",
              "version: OriginalFilename = \"Setup Pack.exe\"\n"})
            EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
        std::string output;
        // unzip -tq tests the archive inside the finished file, showing that standard Zip tools
        // still find it.
        EXPECT_EQ(RunCapture("unzip -tq " + Quote(out), output), 0) << output;

        // The self-test covers the resources: a byte changed in them is caught.
        Bytes changed = file;
        // A byte 40 into the resource section's raw data is flipped; --check then exits 1 and
        // reports the stub CRC, so that CRC spans the resources.
        changed[resources.rawPointer + 40] ^= 1;
        WriteFile(dir / "changed.exe", changed);
        EXPECT_EQ(Build({"--check", Path("changed.exe")}, report), 1);
        EXPECT_NE(report.find("the stub CRC is"), std::string::npos) << report;
    }
}

TEST_F(BuilderResources, WithoutOptionsTheStubsIconStaysAndTheDescriptionIsTheDefault) {
    fs::path own = ResourceStub(true);
    ASSERT_FALSE(own.empty());
    std::string messages;
    ASSERT_EQ(Build({"--stub", own.string(), Path("in.zip"), Path("plain.exe")}, messages), 0) << messages;
    ReadBack r = Read(dir / "plain.exe");
    ReadBack before = Read(own);
    // Without --icon, the stub's two icon images, its group and its manifest come through byte for
    // byte.
    for (const char* key : {"3 1 1033", "3 2 1033", "14 1 1033", "24 1 1033"})
        EXPECT_EQ(r.Data(key), before.Data(key)) << key;
    // With no --version-info, both fixed versions are zero and only the two strings the builder
    // fills in are present.
    EXPECT_EQ(r.fixed, "0.0.0.0 0.0.0.0");
    std::map<std::string, std::string> strings = {{"FileDescription", "Self-extracting archive"},
                                                  {"OriginalFilename", "plain.exe"}};
    EXPECT_EQ(r.strings, strings);

    // A disk set's program carries the same.
    ASSERT_EQ(Build({"--stub", own.string(), "--span", "1457664", "--version-info", "ProductName=Disks", Path("in.zip"),
                     Path("set.exe")},
                    messages),
              0)
        << messages;
    // The disk set's files are written into set-disk1; its program is the entry with the
    // upper-case .EXE extension.
    fs::path program;
    for (const auto& entry : fs::directory_iterator(dir / "set-disk1"))
        if (entry.path().extension() == ".EXE") program = entry.path();
    ASSERT_FALSE(program.empty());
    ReadBack set = Read(program);
    EXPECT_EQ(set.strings["ProductName"], "Disks");
    // OriginalFilename names the disk's own program, not the set.exe given on the command line.
    EXPECT_EQ(set.strings["OriginalFilename"], program.filename().string());
    EXPECT_EQ(set.Data("14 1 1033"), before.Data("14 1 1033"));
}

TEST_F(BuilderResources, VersionKeysAndVersionsAreCheckedAndTheFixedVersionFollows) {
    const struct {
        std::string setting;
        const char* fixedOrError;  // "a.b.c.d p.q.r.s" when taken, else part of the one-line refusal
    } cases[] = {
        {"FileVersion=7", "7.0.0.0 7.0.0.0"},
        {"FileVersion=65535.0.12.65535", "65535.0.12.65535 65535.0.12.65535"},
        {"productversion=2.1 (build 7)", "0.0.0.0 2.1.0.0"},
        {"FileVersion=1.2.3.4-beta", "1.2.3.4 1.2.3.4"},  // a FileVersion alone is the product's too,
        {"ProductVersion=2.0+build.7", "0.0.0.0 2.0.0.0"},
        {"CompanyName=1..2", "0.0.0.0 0.0.0.0"},  // only the two versions are read as numbers
        {"FileVersion=1.2.3.4.5", "does not start with a version"},
        {"FileVersion=1..2", "does not start with a version"},
        {"FileVersion=65536", "does not start with a version"},
        {"FileVersion=1.2.", "does not start with a version"},
        {"ProductVersion=v1.0", "does not start with a version"},
        {"ProductVersion=1.2beta", "does not start with a version"},
        {"Company=Acme", "unknown key \"Company\""},
        {"InternalName=x", "unknown key \"InternalName\""},
        {"CompanyName", "takes KEY=VALUE"},
        {"CompanyName=", "needs a value"},
        {"CompanyName=\xC3\x28", "not UTF-8"},
        {"CompanyName=\xED\xA0\x80", "not UTF-8"},  // a lone surrogate
        {"Comments=" + std::string(1025, 'x'), "longer than 1024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.substr(0, 40));
        std::error_code ignored;
        // Removing v.exe before each case lets a refusal prove that nothing was written.
        fs::remove(dir / "v.exe", ignored);
        std::string messages;
        int code =
            Build({"--stub", stub.string(), "--version-info", c.setting, Path("in.zip"), Path("v.exe")}, messages);
        // A case expects success when its expected text starts with a digit, meaning the fixed
        // versions; otherwise the text is a fragment of the refusal.
        bool taken = std::isdigit(static_cast<unsigned char>(c.fixedOrError[0]));
        if (taken) {
            ASSERT_EQ(code, 0) << messages;
            ReadBack r = Read(dir / "v.exe");
            EXPECT_EQ(r.fixed, c.fixedOrError);
            // A FileVersion given alone also becomes the ProductVersion string, including any text
            // after the numbers.
            if (c.setting.compare(0, 12, "FileVersion=") == 0)
                EXPECT_EQ(r.strings["ProductVersion"], c.setting.substr(12));
        } else {
            // A bad version setting is a command-line mistake: exit 2 and two lines, the mistake
            // and the pointer to --help.
            EXPECT_EQ(code, 2) << messages;
            EXPECT_NE(messages.find(c.fixedOrError), std::string::npos) << messages;
            EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 2) << messages;
            EXPECT_FALSE(fs::exists(dir / "v.exe"));
        }
    }
}

TEST_F(BuilderResources, FilesThatAreNotUsableIconsAreRefusedWithOneLine) {
    Bytes good = Ico({{32, 32, Bitmap(32, 32, 2)}});
    // Returns a copy of good with bytes overwritten at one offset.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    Bytes cut = good;
    // Cutting one byte off the end leaves the last image reaching past the file.
    cut.resize(good.size() - 1);
    Bytes badPng = Png(48, 48);
    // Twenty bytes is the signature, the IHDR length and type, and only part of the width, so the
    // PNG header is incomplete.
    badPng.resize(20);
    Bytes shortBitmap = Bitmap(32, 32, 2);
    shortBitmap.resize(shortBitmap.size() - 4);
    Bytes signature = Bitmap(32, 32, 2);
    // Writes, at byte 200 of the pixels, the eight bytes the builder treats as its configuration
    // signature; an icon containing them is refused.
    std::copy_n("QZT\x01sfx\x02", 8, signature.begin() + 200);
    // Every image sound, but so many that the resource tree of the finished
    // file would hold more resources than --check reads.
    std::vector<IcoImage> thousands(5000, {16, 4, Bitmap(16, 4, 3)});
    // Offsets into good: 2 is the type field (2 marks a cursor), 4 the image count, 6+8 the first
    // entry's byte length and 6+12 its file offset. The bitmap starts at 22, so 22+14 is its bit
    // count and 22+16 its compression.
    const struct {
        const char* label;
        Bytes file;
        const char* expected;
    } cases[] = {
        {"empty", {}, "not an icon file"},
        {"a text file", Text("hello, I am not an icon"), "not an icon file"},
        {"a cursor", with(2, {2, 0}), "a cursor file"},
        {"no images", with(4, {0, 0}), "holds no image"},
        {"a directory longer than the file",
         [] {
             Bytes b = Ico({{16, 4, Bitmap(16, 4, 3)}});
             // The header then claims 200 entries, far more than the file holds.
             Put16(b, 4, 200);
             return b;
         }(),
         "directory of 200 images is cut short"},
        {"thousands of images", Ico(thousands), "holds 5000 images; an icon may hold at most 256"},
        {"an image past the end", with(6 + 12, {0xF0, 0xFF, 0, 0}), "image 1 lies outside the icon file"},
        {"an empty image", with(6 + 8, {0, 0, 0, 0}), "image 1 is empty"},
        {"an image cut short", cut, "image 1 lies outside"},
        {"a bitmap of another size", Ico({{16, 32, Bitmap(32, 32, 2)}}),
         "image 1's bitmap is 32 by 64, the directory says 16x16"},
        {"a bitmap of 3 bits", with(6 + 16 + 14, {3, 0}), "3 bits per pixel"},
        {"a compressed bitmap", with(6 + 16 + 16, {1}), "compressed bitmap"},
        {"a bitmap shorter than its rows", Ico({{32, 32, shortBitmap}}), "shorter than its bitmap header says"},
        {"a PNG image of another size", Ico({{32, 32, Png(48, 48)}}), "is a 48x48 PNG image, the directory says 32x32"},
        {"a PNG image without its header", Ico({{48, 32, badPng}}), "PNG image without its header"},
        {"neither", Ico({{32, 32, Text(std::string(64, 'x'))}}), "neither a bitmap"},
        {"the record's signature in the pixels", Ico({{32, 32, signature}}), "configuration signature"},
    };
    // An unusable icon is a build failure: exit 1, exactly one line, and no output file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(dir / "bad.ico", c.file);
        std::string messages;
        EXPECT_EQ(
            Build({"--stub", stub.string(), "--icon", Path("bad.ico"), Path("in.zip"), Path("out.exe")}, messages), 1);
        EXPECT_NE(messages.find(c.expected), std::string::npos) << messages;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
    std::string messages;
    // An icon file that does not exist is refused too, with its name in the message.
    EXPECT_EQ(
        Build({"--stub", stub.string(), "--icon", Path("missing.ico"), Path("in.zip"), Path("out.exe")}, messages), 1);
    EXPECT_NE(messages.find("missing.ico"), std::string::npos) << messages;
}

// --admin: the manifest asks for administrator rights, and nothing else of
// it changes; without it the manifest stays the stub's.  --check says so.
TEST_F(BuilderResources, AdminMakesTheManifestAskForAdministratorRights) {
    // The manifest is split around its level, so the expected result differs only in that word.
    const std::string head = "<assembly><trustInfo><security><requestedPrivileges>\n<requestedExecutionLevel level=\"";
    const std::string tail = "\" uiAccess=\"false\"/>\n</requestedPrivileges></security></trustInfo></assembly>";
    fs::path own = ResourceStub(false, head + "asInvoker" + tail, "rsrc-manifest.exe");
    ASSERT_FALSE(own.empty());
    for (bool admin : {false, true}) {
        SCOPED_TRACE(admin ? "--admin" : "without --admin");
        std::vector<std::string> args = {"--stub", own.string(), Path("in.zip"), Path("admin.exe")};
        // --admin is put first; where it stands among the arguments makes no difference to the
        // result checked here.
        if (admin) args.insert(args.begin(), "--admin");
        std::string messages, report;
        ASSERT_EQ(Build(args, messages), 0) << messages;
        ReadBack r = Read(dir / "admin.exe");
        EXPECT_EQ(r.Data("24 1 1033"), Hex(Text(head + (admin ? "requireAdministrator" : "asInvoker") + tail)));
        EXPECT_EQ(Build({"--check", Path("admin.exe")}, report), 0) << report;
        // The --check report mentions administrator rights exactly when --admin was given.
        EXPECT_EQ(report.find("asks for administrator rights before it starts") != std::string::npos, admin) << report;
    }
    // A stub whose manifest names no level cannot be made to ask.
    std::string messages;
    // ResourceStub(false) rebuilds the stub with the default manifest, which has no
    // requestedExecutionLevel; --admin then fails with exit 1 and writes no file.
    EXPECT_EQ(Build({"--admin", "--stub", ResourceStub(false).string(), Path("in.zip"), Path("no.exe")}, messages), 1);
    EXPECT_NE(messages.find("the stub's manifest names no execution level"), std::string::npos) << messages;
    EXPECT_FALSE(fs::exists(dir / "no.exe"));
}
