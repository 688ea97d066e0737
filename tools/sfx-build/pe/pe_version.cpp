// pe_version.cpp -- the version resource, written and read back.
#include "pe/pe_version.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "pe/utf16.h"

namespace sfxbuild {

namespace {

// AddVersionSetting compares this with the value's length after conversion to UTF-16, so a
// character outside the Basic Multilingual Plane counts as two units.
constexpr size_t kMaxVersionValue = 1024;  // UTF-16 units of one string
// Written into the Translation entry beside kVersionLanguage; the string table's key "040904B0"
// spells the same pair in hex, 0x0409 and 0x04B0 (1200), and the two must stay in step.
constexpr uint16_t kUnicodeCodePage = 1200;
// ListVersionResource only reads a resource whose root value starts with this.
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
const char kDefaultDescription[] = "Self-extracting archive";

// Rounds v up to a multiple of a: AlignUp(13, 4) is 16, and AlignUp(16, 4) stays 16.
size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

void Pad4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}

// Writes each unit and then a zero unit, so a text of n units takes 2n + 2 bytes.
void AppendText16(Bytes& b, const std::u16string& text) {
    for (char16_t c : text) Append16(b, c);
    Append16(b, 0);
}

// One node of a version tree: its length, the length of its value, its type
// (1 text, 0 binary), its key, the value and its children, each started on
// a 4-byte boundary.  The length leaves out the padding after the node.
Bytes VersionNode(const std::u16string& key, const Bytes& value, uint16_t valueLength, uint16_t type,
                  const std::vector<Bytes>& children) {
    Bytes b;
    // A placeholder for the node's length, filled in at the end once every part has been appended.
    Append16(b, 0);
    Append16(b, valueLength);
    Append16(b, type);
    AppendText16(b, key);
    // Group nodes pass an empty value, so their children follow the key without any value in
    // between.
    if (!value.empty()) {
        Pad4(b);
        b.insert(b.end(), value.begin(), value.end());
    }
    for (const Bytes& child : children) {
        Pad4(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    // The length field has 16 bits, so a larger node could not be described.
    if (b.size() > 0xFFFF) throw BuildError("the version information is too large");
    // Worked example: "Translation" (11 units) gives 6 header bytes and 24 key bytes, 30 in all,
    // padded to 32, plus a 4-byte value, for a length of 36. Padding after a node is added by its
    // parent's Pad4.
    LePut16(&b[0], uint32_t(b.size()));
    return b;
}

// The only keys a publisher may set. Matching is case-insensitive, but the spelling stored is
// always the one here, which MakeVersionResource compares exactly. OriginalFilename is not listed
// because MakeVersionResource adds it itself.
const char* const kVersionKeys[] = {"CompanyName",    "FileDescription", "FileVersion", "ProductName",
                                    "ProductVersion", "LegalCopyright",  "Comments"};

// "a", "a.b", "a.b.c" or "a.b.c.d", each a number up to 65535, at the start
// of the text and followed by its end, a space, or a '-' or '+' that starts a
// suffix ("1.2.3.4-beta", "2.0+build7").
bool LeadingVersion(const std::string& text, uint16_t parts[4]) {
    size_t at = 0;
    // Parts not given read as 0, so "1.2" gives 1, 2, 0, 0.
    for (int part = 0; part < 4; ++part) parts[part] = 0;
    for (int part = 0;; ++part) {
        size_t start = at;
        uint32_t value = 0;
        // Stops after six digits, so value cannot overflow. The check below then rejects a seventh
        // digit (even in "0000001"), a value over 65535, and an empty part such as "1..2".
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6)
            value = value * 10 + uint32_t(text[at++] - '0');
        if (at == start || value > 0xFFFF || (at < text.size() && text[at] >= '0' && text[at] <= '9')) return false;
        parts[part] = uint16_t(value);
        if (at == text.size() || text[at] == ' ' || text[at] == '-' || text[at] == '+') return true;
        // "1.2a" fails here because 'a' is not a dot, and so does a fifth part in "1.2.3.4.5".
        if (text[at] != '.' || part == 3) return false;
        ++at;
    }
}

// One node of a version tree read back: false when it does not fit.
struct VersionNodeView {
    std::u16string key;
    // Offsets into the resource: the value's start, its size in bytes, the first child, and the
    // end of the node without trailing padding.
    size_t value = 0, valueBytes = 0, children = 0, end = 0;
};
bool ReadVersionNode(const Bytes& d, size_t at, size_t limit, VersionNodeView& n) {
    if (at + 6 > limit) return false;
    size_t length = LeGet16(&d[at]);
    if (length < 6 || at + length > limit) return false;
    n.end = at + length;
    size_t valueLength = LeGet16(&d[at + 2]), type = LeGet16(&d[at + 4]);
    size_t p = at + 6;
    n.key.clear();
    for (; p + 2 <= n.end && LeGet16(&d[p]) != 0; p += 2) n.key += char16_t(LeGet16(&d[p]));
    // Steps over the key's zero unit and aligns to 4; the value start is clipped to the node's end
    // when the key is unterminated.
    p = AlignUp(p + 2, 4);
    n.value = std::min(p, n.end);
    // A text value's length counts UTF-16 units, so it is doubled to get bytes; a binary value's
    // length is already in bytes.
    n.valueBytes = std::min(type == 1 ? 2 * valueLength : valueLength, n.end - n.value);
    n.children = std::min<size_t>(AlignUp(n.value + n.valueBytes, 4), n.end);
    return true;
}

}  // namespace

// The version resource as --check shows it: the binary versions, then each
// string.
void ListVersionResource(const Bytes& d, std::ostream& out) {
    VersionNodeView root;
    // 52 bytes is the fixed information MakeVersionResource writes: thirteen 32-bit fields.
    if (!ReadVersionNode(d, 0, d.size(), root) || root.valueBytes < 52 ||
        LeGet32(&d[root.value]) != kFixedInfoSignature) {
        out << "note: the version resource cannot be read\n";
        return;
    }
    auto version = [&](size_t at) {
        uint32_t ms = LeGet32(&d[at]), ls = LeGet32(&d[at + 4]);
        return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
               std::to_string(ls & 0xFFFF);
    };
    out << "version: file " << version(root.value + 8) << ", product " << version(root.value + 16) << "\n";
    VersionNodeView info, table, text;
    // Siblings follow at the 4-byte boundary after each node's end, because lengths leave out
    // padding; the walk stops at the first node that does not fit its parent.
    for (size_t at = root.children; ReadVersionNode(d, at, root.end, info); at = AlignUp(info.end, 4)) {
        if (info.key != u"StringFileInfo") continue;
        for (size_t t = info.children; ReadVersionNode(d, t, info.end, table); t = AlignUp(table.end, 4))
            for (size_t k = table.children; ReadVersionNode(d, k, table.end, text); k = AlignUp(text.end, 4)) {
                std::u16string value;
                for (size_t v = text.value; v + 2 <= text.value + text.valueBytes && LeGet16(&d[v]) != 0; v += 2)
                    value += char16_t(LeGet16(&d[v]));
                out << "version: " << PrintableUtf8(text.key) << " = \"" << PrintableUtf8(value) << "\"\n";
            }
    }
}

void AddVersionSetting(VersionInfo& info, const std::string& keyValue) {
    // Splits at the first '=', so "Comments=a=b" gives the value "a=b".
    size_t equals = keyValue.find('=');
    if (equals == std::string::npos) throw BuildError("--version-info takes KEY=VALUE, not \"" + keyValue + "\"");
    std::string key = keyValue.substr(0, equals), value = keyValue.substr(equals + 1);
    const char* known = nullptr;
    for (const char* k : kVersionKeys)
        if (key.size() == std::strlen(k) &&
            std::equal(key.begin(), key.end(), k, [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            known = k;
    if (!known) {
        std::string list;
        for (const char* k : kVersionKeys) list += std::string(list.empty() ? "" : ", ") + k;
        throw BuildError("--version-info: unknown key \"" + key + "\" (known: " + list + ")");
    }
    std::u16string wide;
    if (value.empty()) throw BuildError(std::string("--version-info ") + known + " needs a value");
    if (!Utf8ToUtf16(value, wide))
        throw BuildError(std::string("--version-info ") + known + ": the value is not UTF-8 text");
    if (wide.size() > kMaxVersionValue)
        throw BuildError(std::string("--version-info ") + known + ": the value is longer than 1024 characters");
    bool file = std::strcmp(known, "FileVersion") == 0, product = std::strcmp(known, "ProductVersion") == 0;
    if (file || product) {
        uint16_t parts[4];
        // Only the leading numbers go into the binary fields; the string keeps any suffix, such as
        // "1.2-beta".
        if (!LeadingVersion(value, parts))
            throw BuildError(std::string("--version-info ") + known + ": \"" + value +
                             "\" does not start with a version a.b.c.d (1 to 4 numbers of 0 to 65535)");
        std::copy(parts, parts + 4, file ? info.fileVersion : info.productVersion);
    }
    // Giving a key again replaces its value and keeps its first position.
    for (auto& kv : info.strings)
        if (kv.first == known) {
            kv.second = value;
            return;
        }
    info.strings.emplace_back(known, value);
}

Bytes MakeVersionResource(const VersionInfo& info, const std::string& originalFilename) {
    // Works on a copy, so the caller's VersionInfo is unchanged by the defaults added below.
    std::vector<std::pair<std::string, std::string>> strings = info.strings;
    bool haveDescription = false, haveProduct = false;
    for (auto& kv : strings) {
        haveDescription |= kv.first == "FileDescription";
        haveProduct |= kv.first == "ProductVersion";
    }
    if (!haveDescription) strings.insert(strings.begin(), {"FileDescription", kDefaultDescription});
    // A FileVersion alone is the product's version too (Properties shows
    // both, and an empty product version looks like a mistake).
    const uint16_t* productVersion = info.productVersion;
    // Only when no ProductVersion was given: the first FileVersion string is copied right after
    // it, and its numbers become the binary product version. Without either key, both binary
    // versions stay 0.0.0.0.
    for (size_t i = 0; i < strings.size() && !haveProduct; ++i)
        if (strings[i].first == "FileVersion") {
            strings.insert(strings.begin() + long(i) + 1, {"ProductVersion", strings[i].second});
            productVersion = info.fileVersion;
            break;
        }
    if (!originalFilename.empty()) strings.emplace_back("OriginalFilename", originalFilename);

    std::vector<Bytes> table;
    for (auto& [key, value] : strings) {
        std::u16string wide;
        // Values set through AddVersionSetting have already been checked; this mostly catches
        // originalFilename and the default description.
        if (!Utf8ToUtf16(value, wide)) throw BuildError(key + " is not UTF-8 text");
        Bytes text;
        AppendText16(text, wide);
        // The value length counts units including the terminating zero: "abc" gives 4.
        table.push_back(VersionNode(Ascii16(key.c_str()), text, uint16_t(wide.size() + 1), 1, {}));
    }
    Bytes stringTable = VersionNode(u"040904B0", {}, 0, 1, table);
    Bytes stringFileInfo = VersionNode(u"StringFileInfo", {}, 0, 1, {stringTable});
    Bytes translation;
    Append16(translation, kVersionLanguage);
    Append16(translation, kUnicodeCodePage);
    // A binary value of 4 bytes, holding the language and the code page.
    Bytes var = VersionNode(u"Translation", translation, 4, 0, {});
    Bytes varFileInfo = VersionNode(u"VarFileInfo", {}, 0, 1, {var});

    Bytes fixed;
    Append32(fixed, kFixedInfoSignature);  // signature
    Append32(fixed, 0x00010000);           // structure version 1.0
    Append32(fixed, uint32_t(info.fileVersion[0]) << 16 | info.fileVersion[1]);
    Append32(fixed, uint32_t(info.fileVersion[2]) << 16 | info.fileVersion[3]);
    Append32(fixed, uint32_t(productVersion[0]) << 16 | productVersion[1]);
    Append32(fixed, uint32_t(productVersion[2]) << 16 | productVersion[3]);
    Append32(fixed, 0x3F);  // flags mask
    Append32(fixed, 0);     // flags
    Append32(fixed, 0x4);   // 32-bit Windows
    Append32(fixed, 0x1);   // an application
    Append32(fixed, 0);     // subtype
    Append32(fixed, 0);     // date
    Append32(fixed, 0);
    // StringFileInfo comes before VarFileInfo; ListVersionResource finds StringFileInfo by its
    // key, not by its position.
    return VersionNode(u"VS_VERSION_INFO", fixed, uint16_t(fixed.size()), 0, {stringFileInfo, varFileInfo});
}

}  // namespace sfxbuild
