// The packed resources: the unpacked store, the two dialog templates as the
// dialog manager reads them, and the bound on unpacking into a fixed block.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/program_buffers.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/fatal.h"
#include "base/sfx_state.h"
#include "ui/dialog_items.h"

namespace {

std::vector<uint8_t> RawDeflate(const std::vector<uint8_t> &in) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's view of a packed block: what it should unpack to.
std::vector<uint8_t> RawInflate(const BYTE *packed, size_t size) {
    std::vector<uint8_t> out(1 << 16);
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef *>(packed);
    z.avail_in = (uInt)size;
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the packed stream";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::Reset();
        buffers_.Install();
    }

    bool ShowedHeaderCorrupt() {
        for (const host::MessageBoxRecord &box : host::Boxes())
            if (box.text == headerCorruptText) return true;
        return false;
    }

    sfxtest::ProgramBuffers buffers_;
};

// ---- the string table -----------------------------------------------------

struct TextCase {
    int id;
    const char *text;
};

const TextCase kTexts[] = {
    {0, "This is an incomplete self-extractor;\nplease re-create the file and try again."},
    {1, "Please insert disk %d in drive %s."},
    {2, "Zip entry %s leads outside the unzip-to folder; unzip operation cancelled."},
    {3, "Output path too long: %s - unzip operation cancelled."},
    {4, "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d."},
    {5, "No password specified"},
    {6, "Incorrect password specified"},
    {7, "NOAUTO"},
    {8, "Setup"},
    {9, "AUTO"},
    {10, "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"},
    {11, "Abort unzip operation?"},
    {12, "The selected folder contains unsupported\ncharacters, please choose a different folder."},
    {13, "Unzip Aborted"},
    {14, "Zip entry %s names a device; unzip operation cancelled."},
    {16, "File %s already exists.  Overwrite file?"},
    {17, "No folder specified."},
    {21, "%d file(s) unzipped successfully"},
    {22, "To unzip all files in %s to the specified folder press the Unzip button."},
    {28, "Can't create output file: %s"},
    {29, "Unsupported compression method"},
    {31, "Invalid ZIP header.  Possible cause: file transfer error."},
    {32, "Could not create \"%s\" - unzip operation cancelled."},
    {34, "Unzipping %s"},
    {35, "Error writing to %s.  Possible cause: disk full."},
    {36, "Error reading %s.  Possible cause: bad disk or file transfer error."},
    {37, "I/O error on file.  Possible cause: file transfer error."},
    {38,
     "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the "
     "folder specified in the \"Unzip To Folder\" field. This folder will be created if it "
     "does not exist.\n\nYou can also unzip this file with a standard zip utility like "
     "Kavlor or PKUNZIP."},
    {39,
     "Zip file is damaged, truncated, or has been changed since it was created.   "
     "If you downloaded this file, try downloading again."},
    {45, "Drive %s is not a valid drive, unzip operation cancelled."},
    {48, "Unzip to Folder:"},
    {49, "TEMP"},
    {50,
     "Zip contains filenames longer than are allowed by\nWindows. Kavlor Self-Extractor "
     "cannot process this\nZip file."},
    {51, "this self-extractor file"},
    // The installer mode's texts, in entries that were empty.
    {15, "Could not start %s: the program was not found."},
    {18, "Could not start %s: it needs administrator rights, and they were refused."},
    {19, "Could not start %s: it is not a program, and no program is set up to open it."},
    {20, "Could not start %s: Windows error %d."},
    {23, "Could not make a temporary folder in %s."},
    {46, "%s was not replaced, so it was not started: the installation is incomplete."},
    // The failure texts, in entries that were empty; the damaged-entry texts
    // replaced the CRC text of entry 30.
    {40, "The dialog could not be shown (Windows error %d), so nothing was unzipped."},
    {41,
     "%s is damaged in the archive and could not be unzipped; what was written of it has been removed.  "
     "Possible cause: download or file transfer error."},
    {42,
     "%s is damaged in the archive and could not be unzipped; what was written of it has been removed, and the "
     "file of that name that was there before is gone.  Possible cause: download or file transfer error."},
    // Entries that no code reads exist, empty, so that the numbering holds.
    {24, ""},
    {25, ""},
    {26, ""},
    {30, ""},
    {33, ""},
    {44, ""},
    {47, "The folder %s does not give a full folder path once its variables are expanded."},
};

TEST_F(ResourcesTest, UnpackedStoreHoldsEveryTextAndTheMainTemplate) {
    ASSERT_EQ(sfxtest::RunArmed([] { UnpackResources(); }), 0);
    ASSERT_NE(resourceStore, nullptr);

    for (const TextCase &c : kTexts) EXPECT_STREQ(PackedString(c.id), c.text) << "entry " << c.id;
    EXPECT_EQ(std::strlen(PackedString(STR_THIS_FILE)), 24u);

    // Entries written for this program: fixed openings, fixed shape.
    std::string missing = PackedString(STR_TOOL_NOT_FOUND);
    EXPECT_EQ(missing.rfind("Kavlor not found on your system.\n\n", 0), 0u) << missing;
    EXPECT_GT(missing.size(), std::strlen("Kavlor not found on your system.\n\n"));
    std::string about = PackedString(STR_ABOUT);
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        size_t nl = about.find('\n', start);
        lines.push_back(about.substr(start, nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << about;
    EXPECT_EQ(lines[0], "This self-extracting Zip file was created by");
    EXPECT_NE(lines[1].find("Kavlor Self-Extractor"), std::string::npos);
    EXPECT_EQ(lines[2], "");

    // Entries lie back to back: the string part ends exactly where the
    // template starts, with the terminator of entry 51 just before it.
    for (int n = 0; n < RES_MAIN_DIALOG; ++n)
        EXPECT_EQ(packedIndex[n + 1], packedIndex[n] + std::strlen(PackedString(n)) + 1) << n;
    EXPECT_EQ(PackedString(RES_MAIN_DIALOG)[-1], '\0');
    const BYTE *tmpl = (const BYTE *)PackedString(RES_MAIN_DIALOG);
    EXPECT_EQ(tmpl[0] | tmpl[1] << 8 | tmpl[2] << 16 | (uint32_t)tmpl[3] << 24, (uint32_t)STYLE_DIALOG);

    // The store is the image the packer built, then zeros.
    std::vector<uint8_t> image = RawInflate(packedBlock1, packedBlock1Size);
    ASSERT_LE(image.size(), (size_t)RESOURCE_IMAGE_LIMIT);
    EXPECT_EQ(std::memcmp(resourceStore, image.data(), image.size()), 0);
    for (size_t i = image.size(); i < RESOURCE_IMAGE_LIMIT; ++i) ASSERT_EQ(resourceStore[i], 0) << "offset " << i;
    // The main dialog is run from a 1024-byte copy taken at entry 52.
    EXPECT_LE(packedIndex[RES_MAIN_DIALOG] + MAIN_DIALOG_COPY_SIZE, (DWORD)RESOURCE_STORE_SIZE);
}

// Whichever allocation fails (the store's two blocks, the decoder's tables),
// unpacking ends with a message instead of going on without the memory.
TEST_F(ResourcesTest, EveryFailedAllocationEndsWithAMessage) {
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
        SetUp();
        resourceStore = nullptr;
        host::FailAllocation(nth);
        int code = sfxtest::RunArmed([] { UnpackResources(); });
        if (code == 0) {
            ASSERT_GT(nth, 2) << "the store takes two blocks";
            EXPECT_STREQ(PackedString(STR_AUTO), "AUTO");
            break;
        }
        EXPECT_EQ(code, FATAL_ERROR);
        ASSERT_EQ(host::Boxes().size(), 1u);
        EXPECT_EQ(host::Boxes()[0].type & MB_ICONERROR, (UINT)MB_ICONERROR);
        if (nth == 1) EXPECT_TRUE(ShowedHeaderCorrupt());
        EXPECT_EQ(resourceStore, nullptr);
        ASSERT_LT(nth, 100);
    }
}

// ---- the dialog templates, read back as the dialog manager reads them ------

struct Control {
    uint16_t id;
    std::string cls;
    uint32_t style;
    int16_t x, y, cx, cy;
    std::string text;
};

struct Dialog {
    uint32_t style = 0, exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string title, face;
    uint16_t pointSize = 0;
    std::vector<Control> controls;
    size_t size = 0;  // bytes the template occupies
};

class TemplateReader {
public:
    TemplateReader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    uint16_t Word() {
        if (pos_ + 2 > n_) {
            ok_ = false;
            return 0;
        }
        uint16_t v = p_[pos_] | p_[pos_ + 1] << 8;
        pos_ += 2;
        return v;
    }
    uint32_t Dword() {
        uint32_t lo = Word();
        return lo | (uint32_t)Word() << 16;
    }
    std::string Text() {
        std::string s;
        for (uint16_t c; ok_ && (c = Word()) != 0;) {
            if (c >= 0x80) ok_ = false;
            s += (char)c;
        }
        return s;
    }
    // A class or menu: 0xFFFF and an ordinal, or a text.
    std::string NameOrAtom() {
        if (pos_ + 2 <= n_ && p_[pos_] == 0xFF && p_[pos_ + 1] == 0xFF) {
            Word();
            switch (Word()) {
                case 0x0080:
                    return "BUTTON";
                case 0x0081:
                    return "EDIT";
                case 0x0082:
                    return "STATIC";
                default:
                    ok_ = false;
                    return "?";
            }
        }
        return Text();
    }
    void AlignDword() { pos_ = (pos_ + 3) & ~(size_t)3; }

private:
    const uint8_t *p_;
    size_t n_, pos_ = 0;
    bool ok_ = true;
};

Dialog ReadTemplate(const uint8_t *p, size_t n) {
    TemplateReader r(p, n);
    Dialog d;
    d.style = r.Dword();
    d.exStyle = r.Dword();
    uint16_t count = r.Word();
    d.x = r.Word();
    d.y = r.Word();
    d.cx = r.Word();
    d.cy = r.Word();
    EXPECT_EQ(r.NameOrAtom(), "") << "menu";
    EXPECT_EQ(r.NameOrAtom(), "") << "dialog class";
    d.title = r.Text();
    if (d.style & 0x40) {  // DS_SETFONT
        d.pointSize = r.Word();
        d.face = r.Text();
    }
    for (uint16_t i = 0; i < count && r.ok(); ++i) {
        r.AlignDword();  // every item starts on a DWORD boundary
        Control c;
        c.style = r.Dword();
        EXPECT_EQ(r.Dword(), 0u) << "extended style of item " << i;
        c.x = r.Word();
        c.y = r.Word();
        c.cx = r.Word();
        c.cy = r.Word();
        c.id = r.Word();
        c.cls = r.NameOrAtom();
        c.text = r.NameOrAtom();
        EXPECT_EQ(r.Word(), 0u) << "creation data of item " << i;
        d.controls.push_back(c);
    }
    EXPECT_TRUE(r.ok()) << "template runs past its bytes or holds a bad name";
    d.size = r.pos();
    return d;
}

// The dialogs as their tables give them (resources/dialog_tables.inc), read
// here as the packer reads them.
struct TableDialog {
    std::string name;
    Dialog dialog;
};

std::vector<TableDialog> DialogTables() {
    std::vector<TableDialog> tables;
    auto find = [&](const char *name) -> Dialog & {
        for (TableDialog &t : tables)
            if (t.name == name) return t.dialog;
        ADD_FAILURE() << "a control of dialog " << name << " before its DIALOG line";
        tables.push_back({name, {}});
        return tables.back().dialog;
    };
#define DIALOG(name, style, ex, x, y, cx, cy, title, pt, face) \
    tables.push_back({#name, Dialog{style, ex, x, y, cx, cy, title, face, pt, {}, 0}});
#define CONTROL(dialog, id, cls, style, x, y, cx, cy, text) \
    find(#dialog).controls.push_back({id, cls, style, x, y, cx, cy, text});
#include "resources/dialog_tables.inc"
#undef DIALOG
#undef CONTROL
    return tables;
}

// A template read back against its table, field by field.
void ExpectTable(const Dialog &d, const std::string &name) {
    const Dialog *want = nullptr;
    std::vector<TableDialog> tables = DialogTables();
    for (const TableDialog &t : tables)
        if (t.name == name) want = &t.dialog;
    ASSERT_NE(want, nullptr) << "no dialog " << name << " in the tables";
    EXPECT_EQ(d.style, want->style);
    EXPECT_EQ(d.exStyle, want->exStyle);
    EXPECT_EQ(d.x, want->x);
    EXPECT_EQ(d.y, want->y);
    EXPECT_EQ(d.cx, want->cx);
    EXPECT_EQ(d.cy, want->cy);
    EXPECT_EQ(d.title, want->title);
    EXPECT_EQ(d.pointSize, want->pointSize);
    EXPECT_EQ(d.face, want->face);
    ASSERT_EQ(d.controls.size(), want->controls.size());
    for (size_t i = 0; i < want->controls.size(); ++i) {
        const Control &g = d.controls[i], &w = want->controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(w.id));
        EXPECT_EQ(g.id, w.id);
        EXPECT_EQ(g.cls, w.cls);
        EXPECT_EQ(g.style, w.style);
        EXPECT_EQ(g.x, w.x);
        EXPECT_EQ(g.y, w.y);
        EXPECT_EQ(g.cx, w.cx);
        EXPECT_EQ(g.cy, w.cy);
        EXPECT_EQ(g.text, w.text);
    }
}

TEST_F(ResourcesTest, MainDialogTemplateReadsBackControlByControl) {
    std::vector<uint8_t> image = RawInflate(packedBlock1, packedBlock1Size);
    ASSERT_LT(packedIndex[RES_MAIN_DIALOG], image.size());
    size_t size = image.size() - packedIndex[RES_MAIN_DIALOG];
    Dialog d = ReadTemplate(image.data() + packedIndex[RES_MAIN_DIALOG], size);

    // The whole rest of the image is the template, and nothing more: each
    // item DWORD-aligned, the predefined classes stored as atoms, the texts
    // 16-bit, as the dialog manager reads them.
    EXPECT_EQ(d.size, size);
    ExpectTable(d, "MAIN");
}

TEST_F(ResourcesTest, PasswordDialogTemplateUnpacksIntoItsBufferAndReadsBack) {
    // Through the program's own decoder, as the password prompt unpacks it.
    std::vector<BYTE> buffer(PASSWORD_TEMPLATE_BUFFER_SIZE, 0);
    ASSERT_EQ(
        sfxtest::RunArmed([&] { UnpackBlock(packedBlock2, packedBlock2Size, buffer.data(), (DWORD)buffer.size()); }),
        0);
    std::vector<uint8_t> want = RawInflate(packedBlock2, packedBlock2Size);
    ASSERT_LE(want.size(), buffer.size());
    EXPECT_EQ(std::memcmp(buffer.data(), want.data(), want.size()), 0);
    for (size_t i = want.size(); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << i;

    Dialog d = ReadTemplate(buffer.data(), want.size());
    EXPECT_EQ(d.size, want.size());
    ExpectTable(d, "PASSWORD");
}

// ---- unpacking stops at the end of its block --------------------------------

TEST_F(ResourcesTest, UnpackingStopsAtTheEndOfTheBlock) {
    const DWORD kBlock = RESOURCE_IMAGE_LIMIT;
    const size_t kSlack = 64;  // watched bytes after the block
    struct Case {
        size_t produced;
        bool fits;
    } cases[] = {
        {kBlock - 1, true},  {kBlock, true},  {kBlock + 1, false},  // one byte too many: would hit the first guard byte
        {kBlock + 2, false}, {100000, false},                       // several windows' worth: flushed mid-stream
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("stream of " + std::to_string(c.produced) + " bytes");
        host::Reset();
        std::vector<uint8_t> plain(c.produced);
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = (uint8_t)('A' + i % 23);
        std::vector<uint8_t> packed = RawDeflate(plain);
        std::vector<BYTE> block(kBlock + kSlack, 0xCC);

        int code = sfxtest::RunArmed([&] { UnpackBlock(packed.data(), (DWORD)packed.size(), block.data(), kBlock); });
        EXPECT_EQ(code, c.fits ? 0 : FATAL_ERROR);
        EXPECT_EQ(ShowedHeaderCorrupt(), !c.fits);
        for (size_t i = kBlock; i < block.size(); ++i)
            ASSERT_EQ(block[i], 0xCC) << "written past the block at offset " << i;
        if (c.fits) EXPECT_EQ(std::memcmp(block.data(), plain.data(), plain.size()), 0);
    }
}

// Damaged or cut packed data may unpack to anything, or end as corrupt, but
// it never writes past the block nor reads past the packed bytes (the copy
// of the input is exactly as long as the stream handed over).
TEST_F(ResourcesTest, DamagedPackedBlocksStayInsideTheirBlock) {
    const DWORD kBlock = RESOURCE_IMAGE_LIMIT;
    const size_t kSlack = 64;
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<uint8_t> good(packedBlock1, packedBlock1 + packedBlock1Size);
    for (size_t cut : {(size_t)0, (size_t)1, good.size() / 2, good.size() - 1})
        inputs.emplace_back(good.begin(), good.begin() + cut);
    for (size_t i = 0; i < good.size(); i += 7) {
        std::vector<uint8_t> damaged = good;
        damaged[i] ^= (uint8_t)(0x5B + i);
        inputs.push_back(damaged);
    }
    for (size_t n = 0; n < inputs.size(); ++n) {
        SCOPED_TRACE("input " + std::to_string(n));
        host::Reset();
        std::vector<BYTE> block(kBlock + kSlack, 0xCC);
        std::vector<uint8_t> &in = inputs[n];
        int code = sfxtest::RunArmed([&] { UnpackBlock(in.data(), (DWORD)in.size(), block.data(), kBlock); });
        EXPECT_TRUE(code == 0 || code == FATAL_ERROR) << code;
        for (size_t i = kBlock; i < block.size(); ++i)
            ASSERT_EQ(block[i], 0xCC) << "written past the block at offset " << i;
    }
}

// A packed block that is cut short or damaged is refused the way a damaged
// program is: "header corrupt", never a half-unpacked store taken as good.
// (Cut anywhere, the stream is missing its end; the damaged bytes are ones
// that make the stream invalid for certain: a reserved block type, and a
// stored block's length whose complement does not match.)
TEST_F(ResourcesTest, CutOrDamagedPackedBlockIsHeaderCorrupt) {
    const DWORD kBlock = RESOURCE_IMAGE_LIMIT;
    std::vector<uint8_t> good(packedBlock1, packedBlock1 + packedBlock1Size);
    std::vector<uint8_t> stored = {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'};
    struct Case {
        const char *name;
        std::vector<uint8_t> packed;
    } cases[] = {
        {"nothing", {}},
        {"first byte only", {good[0]}},
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + (long)good.size() / 2)},
        {"reserved block type", {0x07, 0x00}},
        {"stored length without its complement", {0x01, 0x05, 0x00, 0xFB, 0xFF, 'h', 'e', 'l', 'l', 'o'}},
        {"stored block cut short", std::vector<uint8_t>(stored.begin(), stored.end() - 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host::Reset();
        std::vector<BYTE> block(kBlock, 0);
        const std::vector<uint8_t> &in = c.packed;
        int code = sfxtest::RunArmed([&] { UnpackBlock(in.data(), (DWORD)in.size(), block.data(), kBlock); });
        EXPECT_EQ(code, FATAL_ERROR);
        EXPECT_TRUE(ShowedHeaderCorrupt());
    }
    // The well-formed stored block beside them unpacks.
    host::Reset();
    std::vector<BYTE> block(kBlock, 0);
    ASSERT_EQ(sfxtest::RunArmed([&] { UnpackBlock(stored.data(), (DWORD)stored.size(), block.data(), kBlock); }), 0);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 6), std::string("hello\0", 6));
}

// Unpacking goes memory to memory: an entry being read or written around it
// (the input reader, the output stage, the local header) keeps its state.
TEST_F(ResourcesTest, UnpackingLeavesTheEntryInputAndOutputAlone) {
    BYTE staged[4] = {0};
    reader.inputCursor = reader.inputBuffer + 7;
    reader.inputAvail = 9;
    stage.writePointer = staged + 2;
    stage.chunkUsed = 2;
    sfx.localHeader.remaining = 1234;
    sfx.bytesDone = 77;
    std::vector<BYTE> buffer(PASSWORD_TEMPLATE_BUFFER_SIZE, 0);
    ASSERT_EQ(
        sfxtest::RunArmed([&] { UnpackBlock(packedBlock2, packedBlock2Size, buffer.data(), (DWORD)buffer.size()); }),
        0);
    EXPECT_EQ(reader.inputCursor, reader.inputBuffer + 7);
    EXPECT_EQ(reader.inputAvail, 9);
    EXPECT_EQ(stage.writePointer, staged + 2);
    EXPECT_EQ(stage.chunkUsed, 2u);
    DWORD remaining = sfx.localHeader.remaining; /* a packed field: read by value */
    EXPECT_EQ(remaining, 1234u);
    EXPECT_EQ(sfx.bytesDone, 77u);
}

}  // namespace
