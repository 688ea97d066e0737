// respack -- packs the program's string table and dialog templates.
//
// Reads src/resources/string_table.inc and src/resources/dialog_tables.inc
// (compiled in), builds the resource store image (strings 0..51 zero-
// terminated back to back, then the main dialog template as entry 52) and the
// password dialog template, compresses both with raw Deflate at the best
// level, checks them against the fixed buffers the program unpacks them into,
// and writes OUTPUT.cpp with the index and the two packed blocks.
//
// With TABLES.json and headers after it, it also writes the tables as the
// end-to-end runner reads them: each string's name (STR_... from the enum in
// the headers) with its text, each control id (IDC_... from the list in
// ui/dialog_items.h, IDOK, ... from #defines) with its number, each quoted
// #define with its text, and each dialog's title and control texts.  The
// runner then never retypes them.
//
// The dialog tables name their ids and styles (ui/dialog_items.h).  A table
// that disagrees with the header's list of ids (an id listed for a dialog
// without its control, a control whose id is not listed for its dialog, an
// id twice in one dialog, an id or a style written as a number) fails the
// build.  OUTPUT.cpp ends with static_asserts that the numbers used here are
// what the program's own build makes of those names: on Windows that checks
// the host's copies of the system's style values against the real ones.
//
// The limits are those of the program: the store is a 5619-byte block whose
// last two bytes are guard bytes, the main dialog is run from a 1024-byte
// copy taken at entry 52, and the password template is unpacked into a
// 600-byte buffer.  A table that breaks one of them fails the build.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "resources/resource_store.h"
#include "ui/dialog_items.h"

namespace {

struct StringDef {
    int id;
    const char *text;
};

const StringDef kStrings[] = {
#define STRING(n, text) {n, text},
#include "resources/string_table.inc"
#undef STRING
};

struct DialogDef {
    const char *name;
    uint32_t style;
    const char *styleName;
    uint32_t exStyle;
    int x, y, cx, cy;
    const char *title;
    int pointSize;
    const char *face;
};

struct ControlDef {
    const char *dialog;
    int id;
    const char *idName;
    const char *cls;
    uint32_t style;
    const char *styleName;
    int x, y, cx, cy;
    const char *text;
};

#define DIALOG(name, style, ex, x, y, cx, cy, title, pt, face) \
    {#name, style, #style, ex, x, y, cx, cy, title, pt, face},
#define CONTROL(...)
const DialogDef kDialogs[] = {
#include "resources/dialog_tables.inc"
};
#undef DIALOG
#undef CONTROL

#define DIALOG(...)
#define CONTROL(dialog, id, cls, style, x, y, cx, cy, text) {#dialog, id, #id, cls, style, #style, x, y, cx, cy, text},
const ControlDef kControls[] = {
#include "resources/dialog_tables.inc"
};
#undef DIALOG
#undef CONTROL

// The ids of ui/dialog_items.h with the dialog each belongs to.
struct ListedId {
    const char *dialog, *name;
    int id;
};

const ListedId kListedIds[] = {
#define LISTED_ID(dialog, name, id) {#dialog, #name, id},
    DIALOG_CONTROL_IDS(LISTED_ID)
#undef LISTED_ID
};

bool IsName(const char *text) {
    if (!((*text >= 'A' && *text <= 'Z') || *text == '_')) return false;
    for (; *text; ++text)
        if (!((*text >= 'A' && *text <= 'Z') || (*text >= '0' && *text <= '9') || *text == '_')) return false;
    return true;
}

// The tables against the list of ids: every listed id has exactly one
// control in its dialog, every control's id is listed for its dialog or is a
// standard button, and ids and styles are written by name.
bool CheckTables(std::string &error) {
    for (const DialogDef &d : kDialogs) {
        if (!IsName(d.styleName)) {
            error = std::string("dialog ") + d.name + ": style " + d.styleName + " is not written by name";
            return false;
        }
    }
    for (const ControlDef &c : kControls) {
        std::string where = std::string("dialog ") + c.dialog + ", control " + c.idName + ": ";
        bool standard = std::strcmp(c.idName, "IDOK") == 0 || std::strcmp(c.idName, "IDCANCEL") == 0;
        bool listed = false;
        for (const ListedId &l : kListedIds)
            if (std::strcmp(l.name, c.idName) == 0 && std::strcmp(l.dialog, c.dialog) == 0) listed = true;
        if (!standard && !listed) {
            error = where + "the id is not listed for this dialog in ui/dialog_items.h";
            return false;
        }
        if (!IsName(c.styleName)) {
            error = where + "style " + c.styleName + " is not written by name";
            return false;
        }
        bool known = false;
        for (const DialogDef &d : kDialogs) known = known || std::strcmp(d.name, c.dialog) == 0;
        if (!known) {
            error = where + "no DIALOG line for it";
            return false;
        }
        for (const ControlDef &o : kControls) {
            if (&o != &c && o.id == c.id && std::strcmp(o.dialog, c.dialog) == 0) {
                error = where + "id " + std::to_string(c.id) + " is used twice";
                return false;
            }
        }
    }
    for (const ListedId &l : kListedIds) {
        bool found = false;
        for (const ControlDef &c : kControls)
            found = found || (std::strcmp(c.dialog, l.dialog) == 0 && std::strcmp(c.idName, l.name) == 0);
        if (!found) {
            error = std::string(l.name) + " is listed for dialog " + l.dialog +
                    " in ui/dialog_items.h but has no control there";
            return false;
        }
    }
    return true;
}

// The static_asserts at the end of OUTPUT.cpp: each id and style as built
// here, against the names as the program's compiler reads them.
void EmitChecks(std::ostream &os) {
    os << "/* The ids and styles the templates were built with, as this build reads\n"
          " * their names (ui/dialog_items.h and the system's headers). */\n";
    char buf[16];
    for (const DialogDef &d : kDialogs) {
        std::snprintf(buf, sizeof buf, "0x%08Xu", d.style);
        os << "static_assert((DWORD)(" << d.styleName << ") == " << buf << ", \"dialog " << d.name << ": "
           << d.styleName << "\");\n";
    }
    for (const ControlDef &c : kControls) {
        std::snprintf(buf, sizeof buf, "0x%08Xu", c.style);
        os << "static_assert(" << c.idName << " == " << c.id << " && (DWORD)(" << c.styleName << ") == " << buf
           << ", \"dialog " << c.dialog << ": " << c.idName << ", " << c.styleName << "\");\n";
    }
}

const uint32_t DS_SETFONT_BIT = 0x40;

void PutWord(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void PutDword(std::vector<uint8_t> &out, uint32_t v) {
    PutWord(out, v & 0xFFFF);
    PutWord(out, v >> 16);
}

// 16-bit text, zero-terminated.  The tables are 7-bit ASCII.
bool PutText16(std::vector<uint8_t> &out, const char *text) {
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
        if (*p >= 0x80) return false;
        PutWord(out, *p);
    }
    PutWord(out, 0);
    return true;
}

void AlignDword(std::vector<uint8_t> &out) {
    while (out.size() % 4) out.push_back(0);
}

// Predefined window classes are stored as 0xFFFF and their atom.
int ClassAtom(const std::string &cls) {
    if (cls == "BUTTON") return 0x0080;
    if (cls == "EDIT") return 0x0081;
    if (cls == "STATIC") return 0x0082;
    return 0;
}

bool BuildTemplate(const char *name, std::vector<uint8_t> &out, std::string &error) {
    const DialogDef *dialog = nullptr;
    for (const DialogDef &d : kDialogs)
        if (std::strcmp(d.name, name) == 0) dialog = &d;
    if (!dialog) {
        error = std::string("no dialog ") + name + " in the tables";
        return false;
    }
    std::vector<const ControlDef *> controls;
    for (const ControlDef &c : kControls)
        if (std::strcmp(c.dialog, name) == 0) controls.push_back(&c);

    out.clear();
    PutDword(out, dialog->style);
    PutDword(out, dialog->exStyle);
    PutWord(out, (uint32_t)controls.size());
    PutWord(out, dialog->x);
    PutWord(out, dialog->y);
    PutWord(out, dialog->cx);
    PutWord(out, dialog->cy);
    PutWord(out, 0);  // no menu
    PutWord(out, 0);  // the standard dialog class
    bool ascii = PutText16(out, dialog->title);
    if (dialog->style & DS_SETFONT_BIT) {
        PutWord(out, dialog->pointSize);
        ascii = PutText16(out, dialog->face) && ascii;
    }
    for (const ControlDef *c : controls) {
        AlignDword(out);
        PutDword(out, c->style);
        PutDword(out, 0);  // no extended style
        PutWord(out, c->x);
        PutWord(out, c->y);
        PutWord(out, c->cx);
        PutWord(out, c->cy);
        PutWord(out, c->id);
        int atom = ClassAtom(c->cls);
        if (atom) {
            PutWord(out, 0xFFFF);
            PutWord(out, atom);
        } else {
            ascii = PutText16(out, c->cls) && ascii;
        }
        ascii = PutText16(out, c->text) && ascii;
        PutWord(out, 0);  // no creation data
    }
    if (!ascii) {
        error = std::string("dialog ") + name + " holds a text that is not 7-bit ASCII";
        return false;
    }
    return true;
}

bool BuildStore(std::vector<uint8_t> &image, uint32_t index[RESOURCE_ENTRY_COUNT], std::string &error) {
    const char *texts[RES_MAIN_DIALOG] = {};
    for (const StringDef &s : kStrings) {
        if (s.id < 0 || s.id >= RES_MAIN_DIALOG) {
            error = "string entry " + std::to_string(s.id) + " is out of range";
            return false;
        }
        if (texts[s.id]) {
            error = "string entry " + std::to_string(s.id) + " appears twice";
            return false;
        }
        texts[s.id] = s.text;
    }
    image.clear();
    for (int n = 0; n < RES_MAIN_DIALOG; ++n) {
        if (!texts[n]) {
            error = "string entry " + std::to_string(n) + " is missing";
            return false;
        }
        // OEM and ANSI agree on 7-bit ASCII, so the texts go in unconverted.
        for (const unsigned char *p = (const unsigned char *)texts[n]; *p; ++p) {
            if (*p >= 0x80) {
                error = "string entry " + std::to_string(n) + " is not 7-bit ASCII";
                return false;
            }
        }
        index[n] = (uint32_t)image.size();
        image.insert(image.end(), texts[n], texts[n] + std::strlen(texts[n]) + 1);
    }
    index[RES_MAIN_DIALOG] = (uint32_t)image.size();
    std::vector<uint8_t> dialog;
    if (!BuildTemplate("MAIN", dialog, error)) return false;
    image.insert(image.end(), dialog.begin(), dialog.end());
    return true;
}

bool Pack(const std::vector<uint8_t> &in, std::vector<uint8_t> &out, std::string &error) {
    libdeflate_compressor *c = libdeflate_alloc_compressor(12);
    if (!c) {
        error = "no memory for the compressor";
        return false;
    }
    out.resize(libdeflate_deflate_compress_bound(c, in.size()));
    size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    if (n == 0) {
        error = "compression failed";
        return false;
    }
    out.resize(n);

    // Unpack again with a second, independent decoder: what we ship must
    // give back exactly what we built.
    std::vector<uint8_t> back(in.size() + 16);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        error = "zlib inflateInit2 failed";
        return false;
    }
    z.next_in = const_cast<Bytef *>(out.data());
    z.avail_in = (uInt)out.size();
    z.next_out = back.data();
    z.avail_out = (uInt)back.size();
    int rc = inflate(&z, Z_FINISH);
    size_t got = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || got != in.size() || std::memcmp(back.data(), in.data(), got) != 0) {
        error = "the packed block does not unpack to its image";
        return false;
    }
    return true;
}

void EmitBytes(std::ostream &os, const char *name, const std::vector<uint8_t> &bytes) {
    os << "const BYTE " << name << "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) os << "\n    ";
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X,", bytes[i]);
        os << buf;
        if (i % 16 != 15 && i + 1 != bytes.size()) os << ' ';
    }
    os << "\n};\n";
    os << "const DWORD " << name << "Size = " << bytes.size() << ";\n\n";
}

// JSON string: the tables are 7-bit ASCII, so only quotes, backslashes and
// control characters need escapes.
std::string JsonText(const char *text) {
    std::string out = "\"";
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += (char)*p;
        } else if (*p < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", *p);
            out += buf;
        } else {
            out += (char)*p;
        }
    }
    return out + "\"";
}

// Reads one C string literal as the compiler would, for the escapes the
// headers use (\n, \t, \", \\).
std::string Unquote(const std::string &literal) {
    std::string out;
    for (size_t i = 0; i < literal.size(); ++i) {
        char c = literal[i];
        if (c == '\\' && i + 1 < literal.size()) {
            char e = literal[++i];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
            out += c;
        }
    }
    return out;
}

// The names the program gives its numbers, read from its headers: string
// ids (enumerators STR_...), control ids (#define IDC_... and the standard
// button ids ID...), and quoted #defines.
bool ReadNames(const std::vector<std::string> &headers, std::map<std::string, int> &strings,
               std::map<std::string, int> &controls, std::map<std::string, std::string> &defines, std::string &error) {
    const std::regex stringId(R"(^\s*(STR_\w+)\s*=\s*(\d+)\s*,?)");
    const std::regex controlId(R"(^\s*#\s*define\s+(IDC_\w+|ID[A-Z]+)\s+(\d+)\s*(/[*/].*)?$)");
    const std::regex quoted(R"(^\s*#\s*define\s+(\w+)\s+\"((?:[^\"\\]|\\.)*)\"\s*(/[*/].*)?$)");
    for (const std::string &path : headers) {
        std::ifstream in(path);
        if (!in) {
            error = "cannot read " + path;
            return false;
        }
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_search(line, m, stringId)) {
                strings[m[1]] = std::stoi(m[2]);
            } else if (std::regex_match(line, m, controlId)) {
                auto it = controls.find(m[1]);
                if (it != controls.end() && it->second != std::stoi(m[2])) {
                    error = m[1].str() + " has two values in the headers";
                    return false;
                }
                controls[m[1]] = std::stoi(m[2]);
            } else if (std::regex_match(line, m, quoted)) {
                defines[m[1]] = Unquote(m[2]);
            }
        }
    }
    if (strings.empty() || controls.empty()) {
        error = "the headers name no string ids or no control ids";
        return false;
    }
    return true;
}

bool WriteTables(const char *path, const std::vector<std::string> &headers, std::string &error) {
    std::map<std::string, int> strings, controls;
    std::map<std::string, std::string> defines;
    if (!ReadNames(headers, strings, controls, defines, error)) return false;
    for (const ListedId &l : kListedIds) controls[l.name] = l.id;

    std::ostringstream os;
    os << "{\n  \"strings\": {";
    const char *sep = "\n";
    for (const auto &s : strings) {
        const char *text = nullptr;
        for (const StringDef &d : kStrings)
            if (d.id == s.second) text = d.text;
        if (!text) {
            error = s.first + " (" + std::to_string(s.second) + ") has no entry in the string table";
            return false;
        }
        os << sep << "    " << JsonText(s.first.c_str()) << ": " << JsonText(text);
        sep = ",\n";
    }
    os << "\n  },\n  \"controls\": {";
    sep = "\n";
    for (const auto &c : controls) {
        os << sep << "    " << JsonText(c.first.c_str()) << ": " << c.second;
        sep = ",\n";
    }
    os << "\n  },\n  \"defines\": {";
    sep = "\n";
    for (const auto &d : defines) {
        os << sep << "    " << JsonText(d.first.c_str()) << ": " << JsonText(d.second.c_str());
        sep = ",\n";
    }
    os << "\n  },\n  \"dialogs\": {";
    sep = "\n";
    for (const DialogDef &d : kDialogs) {
        os << sep << "    " << JsonText(d.name) << ": {\"title\": " << JsonText(d.title) << ", \"controls\": {";
        const char *inner = "";
        for (const ControlDef &c : kControls) {
            if (std::strcmp(c.dialog, d.name) != 0) continue;
            os << inner << "\"" << c.id << "\": " << JsonText(c.text);
            inner = ", ";
        }
        os << "}}";
        sep = ",\n";
    }
    os << "\n  }\n}\n";

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << os.str();
    file.close();
    if (!file) {
        error = std::string("cannot write ") + path;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc < 4) {
        std::cerr << "usage: respack OUTPUT.cpp [TABLES.json HEADER...]\n";
        return 2;
    }
    std::string error;
    std::vector<uint8_t> image, password, block1, block2;
    uint32_t index[RESOURCE_ENTRY_COUNT];
    if (!CheckTables(error) || !BuildStore(image, index, error) || !BuildTemplate("PASSWORD", password, error)) {
        std::cerr << "respack: " << error << "\n";
        return 1;
    }
    size_t mainSize = image.size() - index[RES_MAIN_DIALOG];

    bool ok = true;
    if (image.size() > RESOURCE_IMAGE_LIMIT) {
        std::cerr << "respack: the resource store image is " << image.size() << " bytes; at most "
                  << RESOURCE_IMAGE_LIMIT << " fit before the guard bytes\n";
        ok = false;
    }
    if (index[RES_MAIN_DIALOG] + MAIN_DIALOG_COPY_SIZE > RESOURCE_STORE_SIZE) {
        std::cerr << "respack: the main dialog starts at " << index[RES_MAIN_DIALOG] << "; its "
                  << MAIN_DIALOG_COPY_SIZE << "-byte copy would pass the " << RESOURCE_STORE_SIZE << "-byte store\n";
        ok = false;
    }
    if (mainSize > MAIN_DIALOG_COPY_SIZE) {
        std::cerr << "respack: the main dialog template is " << mainSize << " bytes; the program copies only "
                  << MAIN_DIALOG_COPY_SIZE << "\n";
        ok = false;
    }
    if (password.size() > PASSWORD_TEMPLATE_BUFFER_SIZE) {
        std::cerr << "respack: the password dialog template is " << password.size() << " bytes; its buffer holds "
                  << PASSWORD_TEMPLATE_BUFFER_SIZE << "\n";
        ok = false;
    }
    if (!ok) return 1;

    if (!Pack(image, block1, error) || !Pack(password, block2, error)) {
        std::cerr << "respack: " << error << "\n";
        return 1;
    }

    std::ostringstream os;
    os << "/*\n * packed_resources.cpp -- generated by tools/respack from\n"
          " * src/resources/string_table.inc and src/resources/dialog_tables.inc.\n"
          " * Do not edit: change the tables instead.\n *\n"
       << " * block 1: " << block1.size() << " bytes, unpacking to " << image.size() << " (strings "
       << index[RES_MAIN_DIALOG] << ", main dialog " << mainSize << ")\n"
       << " * block 2: " << block2.size() << " bytes, unpacking to " << password.size() << " (password dialog)\n */\n"
       << "#include \"resources/resource_store.h\"\n"
       << "#include \"ui/dialog_items.h\"\n\n"
       << "const DWORD packedIndex[RESOURCE_ENTRY_COUNT] = {";
    for (int n = 0; n < RESOURCE_ENTRY_COUNT; ++n) {
        if (n % 8 == 0) os << "\n    ";
        os << index[n] << (n + 1 < RESOURCE_ENTRY_COUNT ? "," : "");
        if (n % 8 != 7 && n + 1 < RESOURCE_ENTRY_COUNT) os << ' ';
    }
    os << "\n};\n\n";
    EmitBytes(os, "packedBlock1", block1);
    EmitBytes(os, "packedBlock2", block2);
    EmitChecks(os);

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << os.str();
    file.close();
    if (!file) {
        std::cerr << "respack: cannot write " << argv[1] << "\n";
        return 1;
    }
    if (argc >= 4) {
        std::vector<std::string> headers(argv + 3, argv + argc);
        if (!WriteTables(argv[2], headers, error)) {
            std::cerr << "respack: " << error << "\n";
            return 1;
        }
    }
    std::cout << "respack: store image " << image.size() << " bytes (strings " << index[RES_MAIN_DIALOG]
              << ", main dialog template " << mainSize << ") -> " << block1.size()
              << " packed; password dialog template " << password.size() << " bytes -> " << block2.size()
              << " packed\n";
    return 0;
}
