// codepage_encoder_windows.cpp -- the code page conversion on Windows:
// WideCharToMultiByte without best-fit mapping, so that a character the
// code page lacks is refused (a best fit would write, say, a fraction slash
// as a real one, and a name could change folder).
#include <windows.h>

#include "system/codepage_encoder.h"
#include "wide_text.h"

namespace sfxbuild {

CodePageEncoder::CodePageEncoder(unsigned codePage) : codePage_(codePage), state_(nullptr) {
    if (IsValidCodePage(codePage)) state_ = this;
}

CodePageEncoder::~CodePageEncoder() = default;

bool CodePageEncoder::Available() const { return state_ != nullptr; }

namespace {

// The bytes of `wide` in the code page; false when a character has no
// place in it (the system would use its default character).
bool Narrow(unsigned codePage, const std::wstring& wide, std::string& out) {
    out.clear();
    if (wide.empty()) return true;
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.resize(size_t(n));
    usedDefault = FALSE;
    n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), &out[0], n, nullptr,
                            &usedDefault);
    return n == int(out.size()) && !usedDefault;
}

}  // namespace

bool CodePageEncoder::Encode(const std::string& utf8, std::string& out, size_t& badAt) {
    badAt = std::string::npos;
    if (Narrow(codePage_, WideFromUtf8(utf8), out)) return true;
    out.clear();
    // Find the first character to blame, one character at a time.
    std::string piece;
    for (size_t at = 0; at < utf8.size();) {
        unsigned char c = utf8[at];
        size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (!Narrow(codePage_, WideFromUtf8(utf8.substr(at, length)), piece)) {
            badAt = at;
            break;
        }
        at += length;
    }
    return false;
}

CodePageDecoder::CodePageDecoder(unsigned codePage) : codePage_(codePage), state_(nullptr) {
    if (IsValidCodePage(codePage)) state_ = this;
}

CodePageDecoder::~CodePageDecoder() = default;

bool CodePageDecoder::Decode(const std::string& text, std::u32string& out) {
    if (!state_) return false;
    const unsigned codePage = codePage_;
    out.clear();
    if (text.empty()) return true;
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(size_t(n), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), &wide[0], n) != n)
        return false;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = char16_t(wide[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (char16_t(wide[++i]) - 0xDC00);
        out += c;
    }
    return true;
}

}  // namespace sfxbuild
