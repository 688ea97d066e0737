// name_codepage.cpp -- UTF-8 entry names into a Windows ANSI code page,
// through the system's conversion (codepage_encoder.h).
#include "input/name_codepage.h"

#include <algorithm>

#include <cstdio>
#include <map>

#include <zlib.h>

#include "input/zip_reader.h"
#include "system/codepage_encoder.h"

namespace sfxbuild {

namespace {

constexpr unsigned kCodePages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

// Length of the UTF-8 sequence at s[at] and its code point, or 0 when the
// bytes there are not a well-formed sequence (overlong forms and UTF-16
// surrogates included).
size_t DecodeUtf8(const std::string& s, size_t at, uint32_t& code) {
    unsigned char c = s[at];
    size_t length;
    uint32_t min;
    if (c < 0x80) {
        code = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2, min = 0x80, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, min = 0x800, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, min = 0x10000, code = c & 0x07;
    } else {
        return 0;
    }
    if (at + length > s.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        unsigned char t = s[at + i];
        if ((t & 0xC0) != 0x80) return 0;
        code = (code << 6) | (t & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string CodePoint(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(code));
    return text;
}

}  // namespace

bool IsUtf8(const std::string& text) {
    uint32_t code;
    for (size_t at = 0, length; at < text.size(); at += length)
        if ((length = DecodeUtf8(text, at, code)) == 0) return false;
    return true;
}

bool IsSupportedCodePage(unsigned codePage) {
    for (unsigned c : kCodePages)
        if (c == codePage) return true;
    return false;
}

std::string SupportedCodePages() {
    std::string list;
    for (unsigned c : kCodePages) list += (list.empty() ? "" : ", ") + std::to_string(c);
    return list;
}

NameConverter::NameConverter(unsigned codePage) : codePage_(codePage) {
    if (!IsSupportedCodePage(codePage))
        throw BuildError("code page " + std::to_string(codePage) + " is not one the builder knows (" +
                         SupportedCodePages() + ")");
    encoder_.reset(new CodePageEncoder(codePage));
    if (!encoder_->Available())
        throw BuildError("this system cannot convert names to code page " + std::to_string(codePage));
}

NameConverter::~NameConverter() = default;

bool NameConverter::Convert(const std::string& utf8, std::string& out, std::string& problem) {
    out.clear();
    problem.clear();
    for (size_t at = 0; at < utf8.size();) {
        uint32_t code;
        size_t length = DecodeUtf8(utf8, at, code);
        if (length == 0) {
            problem = "is not valid UTF-8";
            return false;
        }
        at += length;
    }
    size_t badAt = std::string::npos;
    if (!encoder_->Encode(utf8, out, badAt)) {
        out.clear();
        uint32_t code = 0;
        if (badAt < utf8.size() && DecodeUtf8(utf8, badAt, code) != 0)
            problem = "holds " + CodePoint(code) + ", which code page " + std::to_string(codePage_) + " cannot hold";
        else
            problem = "cannot be written in code page " + std::to_string(codePage_);
        return false;
    }
    return true;
}

namespace {

constexpr uint16_t kUnicodePathId = 0x7075;  // Info-ZIP Unicode Path Extra Field
constexpr uint8_t kUnicodePathVersion = 1;

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

uint32_t NameCrc(const std::string& name) {
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size())));
}

// The UTF-8 name of a Unicode-path field that belongs to nameField (its
// CRC is that of the name field: a field left behind by a tool that
// renamed the entry does not count).
bool FindUnicodePath(const Bytes& extra, const std::string& nameField, std::string& utf8) {
    for (size_t at = 0; at + 4 <= extra.size();) {
        uint16_t id = LeGet16(&extra[at]);
        size_t length = LeGet16(&extra[at + 2]);
        if (at + 4 + length > extra.size()) return false;
        const uint8_t* field = &extra[at + 4];
        if (id == kUnicodePathId && length >= 5 && field[0] == kUnicodePathVersion &&
            LeGet32(field + 1) == NameCrc(nameField)) {
            utf8.assign(reinterpret_cast<const char*>(field + 5), length - 5);
            return IsUtf8(utf8);
        }
        at += 4 + length;
    }
    return false;
}

// extra without its Unicode-path fields (a malformed tail is kept as it is).
Bytes WithoutUnicodePath(const Bytes& extra) {
    Bytes out;
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        size_t length = LeGet16(&extra[at + 2]);
        if (at + 4 + length > extra.size()) break;
        if (LeGet16(&extra[at]) != kUnicodePathId)
            out.insert(out.end(), extra.begin() + long(at), extra.begin() + long(at + 4 + length));
        at += 4 + length;
    }
    out.insert(out.end(), extra.begin() + long(at), extra.end());
    return out;
}

}  // namespace

Bytes UnicodePathField(const std::string& nameField, const std::string& utf8) {
    Bytes field(9);
    LePut16(&field[0], kUnicodePathId);
    LePut16(&field[2], uint32_t(5 + utf8.size()));
    field[4] = kUnicodePathVersion;
    LePut32(&field[5], NameCrc(nameField));
    field.insert(field.end(), utf8.begin(), utf8.end());
    return field;
}

size_t ConvertUtf8Names(ZipArchive& archive, unsigned codePage, bool unmarkedAsUtf8) {
    NameConverter converter(codePage);
    size_t unmarkedUtf8 = 0;
    for (ZipEntry& e : archive.entries) {
        std::string utf8;
        bool known = ((e.central.flags | e.local.flags) & ZIP_FLAG_UTF8) != 0;
        if (known)
            utf8 = e.name;
        else
            known = FindUnicodePath(e.centralExtra, e.name, utf8) || FindUnicodePath(e.localExtra, e.name, utf8);
        if (!known && !IsAscii(e.name) && IsUtf8(e.name)) {
            if (unmarkedAsUtf8) {
                utf8 = e.name;
                known = true;
            } else {
                ++unmarkedUtf8;
            }
        }
        if (!known) continue;
        std::string converted, problem;
        if (!converter.Convert(utf8, converted, problem)) {
            std::string hint = problem.find("code page") != std::string::npos ? " (--codepage chooses another)" : "";
            throw BuildError(QuoteEntry(e.name) + ": name " + problem + hint);
        }
        std::string nameProblem = CheckEntryName(converted, codePage);
        if (!nameProblem.empty())
            throw BuildError(QuoteEntry(e.name) + ": " + nameProblem + " (as written in code page " +
                             std::to_string(codePage) + ")");
        e.name = converted;
        e.central.flags &= uint16_t(~ZIP_FLAG_UTF8);
        e.local.flags &= uint16_t(~ZIP_FLAG_UTF8);
        // Beside the code-page name, in both headers alike, the Unicode one.
        e.centralExtra = WithoutUnicodePath(e.centralExtra);
        e.localExtra = WithoutUnicodePath(e.localExtra);
        // unzip mis-measures an entry with a data descriptor once it takes
        // the name from this field ("overlapped components"): an entry that
        // is not encrypted loses the descriptor, whose values its local
        // header carries anyway; an encrypted one keeps it (flag bit 3 says
        // which byte checks its password) and goes without the field.
        if (!IsAscii(converted) && !(e.local.flags & ZIP_FLAG_ENCRYPTED)) {
            e.local.flags &= uint16_t(~ZIP_FLAG_DATA_DESCRIPTOR);
            e.central.flags &= uint16_t(~ZIP_FLAG_DATA_DESCRIPTOR);
        }
        if (!IsAscii(converted) && !(e.local.flags & ZIP_FLAG_DATA_DESCRIPTOR)) {
            Bytes field = UnicodePathField(converted, utf8);
            e.centralExtra.insert(e.centralExtra.end(), field.begin(), field.end());
            e.localExtra.insert(e.localExtra.end(), field.begin(), field.end());
        }
        if (e.centralExtra.size() > 0xFFFF || e.localExtra.size() > 0xFFFF)
            throw BuildError(QuoteEntry(e.name) + ": the extra field would be longer than 65535 bytes");
    }
    return unmarkedUtf8;
}

namespace {

// The letter Windows compares a character as: upper case for ASCII, Latin-1,
// Latin Extended-A, Greek, Cyrillic and the full-width Latin letters (the
// letters of the code pages the builder writes); others as they are.
char32_t FoldCase(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
        bool oddUpper = (c >= 0x139 && c <= 0x148) || c >= 0x179;  // the runs whose capitals are odd
        return (c % 2 == 0) == oddUpper ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 0x20;  // final sigma too
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
    return c;
}

// The characters of a name read in the code page (its bytes one by one
// where the code page does not hold them).
std::u32string Characters(const std::string& name, CodePageDecoder& decoder) {
    std::u32string out;
    if (decoder.Decode(name, out)) return out;
    out.clear();
    for (char c : name) out += char32_t(uint8_t(c));
    return out;
}

// The components of a name as Windows compares them, resolved as the
// program resolves them on its way to the file: an empty component (a
// leading or doubled separator) and "." stay where they are, and a
// component of k dots (and any blanks) climbs k-1 levels, as in the entry
// name rule (src/format), which has made sure that none climbs out.
std::vector<std::u32string> WindowsKey(const std::string& name, CodePageDecoder& decoder) {
    std::vector<std::u32string> raw(1), components;
    for (char32_t c : Characters(name, decoder)) {
        if (c == U'/' || c == U'\\')
            raw.emplace_back();
        else
            raw.back() += FoldCase(c);
    }
    for (std::u32string& component : raw) {
        size_t dots = size_t(std::count(component.begin(), component.end(), U'.'));
        while (!component.empty() && (component.back() == U'.' || component.back() == U' ')) component.pop_back();
        if (!component.empty()) {
            components.push_back(component);
            continue;
        }
        for (size_t up = 1; up < dots && !components.empty(); ++up) components.pop_back();
    }
    return components;
}

}  // namespace

void RefuseNamesWindowsMerges(const ZipArchive& archive, unsigned codePage) {
    std::map<std::u32string, size_t> files, folders;  // key -> an entry that makes it
    CodePageDecoder decoder(codePage);
    auto refuse = [&](size_t a, size_t b) {
        throw BuildError(QuoteEntry(archive.entries[a].name) + " and " + QuoteEntry(archive.entries[b].name) +
                         " are one name on Windows, where letter case and dots or blanks at the end do not count: "
                         "one of them would be lost");
    };
    for (size_t index = 0; index < archive.entries.size(); ++index) {
        const std::string& name = archive.entries[index].name;
        std::vector<std::u32string> components = WindowsKey(name, decoder);
        std::u32string key;
        for (size_t i = 0; i < components.size(); ++i) {
            key += components[i];
            bool folder = i + 1 < components.size() || IsDirectoryName(name, codePage);
            auto file = files.find(key);
            if (file != files.end()) refuse(file->second, index);
            if (folder) {
                folders.emplace(key, index);
            } else {
                auto other = folders.find(key);
                if (other != folders.end()) refuse(other->second, index);
                files.emplace(key, index);
            }
            key += U'/';
        }
    }
}

}  // namespace sfxbuild
