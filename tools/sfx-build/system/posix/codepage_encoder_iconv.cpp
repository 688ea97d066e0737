// codepage_encoder_iconv.cpp -- the code page conversion on Linux: iconv.
#include <iconv.h>

#include <cerrno>

#include "system/codepage_encoder.h"

namespace sfxbuild {

// The code page is named to iconv as "CP" followed by its number. If iconv cannot open that
// conversion, state_ stays null and Available reports false.
CodePageEncoder::CodePageEncoder(unsigned codePage) : codePage_(codePage), state_(nullptr) {
    std::string name = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open(name.c_str(), "UTF-8");
    if (cd != iconv_t(-1)) state_ = cd;
}

CodePageEncoder::~CodePageEncoder() {
    if (state_) iconv_close(iconv_t(state_));
}

bool CodePageEncoder::Available() const { return state_ != nullptr; }

bool CodePageEncoder::Encode(const std::string& utf8, std::string& out, size_t& badAt) {
    iconv_t cd = iconv_t(state_);
    badAt = std::string::npos;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial state
    // A character takes at most 2 bytes in these code pages; a precomposed
    // letter that 1258 writes as letter and combining mark takes 2 as well.
    std::string buffer(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = &buffer[0];
    size_t oLeft = buffer.size();
    size_t result = iconv(cd, &in, &inLeft, &o, &oLeft);
    // A non-zero count from iconv means it converted some characters irreversibly. That is treated
    // as a refusal, just like an error.
    if (result == size_t(-1) || result != 0) {
        // Only an invalid or unconvertible character points at a place; any other failure leaves
        // badAt as npos.
        if (result == size_t(-1) && errno == EILSEQ) badAt = size_t(in - utf8.data());
        return false;
    }
    // Flushes any pending shift state into the output before the length is taken.
    if (iconv(cd, nullptr, nullptr, &o, &oLeft) == size_t(-1)) return false;
    out.assign(buffer.data(), size_t(o - buffer.data()));
    return true;
}

CodePageDecoder::CodePageDecoder(unsigned codePage) : codePage_(codePage), state_(nullptr) {
    std::string name = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    if (cd != iconv_t(-1)) state_ = cd;
}

CodePageDecoder::~CodePageDecoder() {
    if (state_) iconv_close(iconv_t(state_));
}

bool CodePageDecoder::Decode(const std::string& text, std::u32string& out) {
    if (!state_) return false;
    iconv_t cd = iconv_t(state_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial state, after a failed name too
    // One character slot per input byte. If that is not room enough, iconv fails and Decode
    // returns false.
    out.assign(text.size(), U'\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = reinterpret_cast<char*>(&out[0]);
    size_t oLeft = out.size() * sizeof(char32_t);
    // Succeeds only when iconv neither failed nor left input unread, such as a trailing incomplete
    // byte sequence.
    bool whole = iconv(cd, &in, &inLeft, &o, &oLeft) != size_t(-1) && inLeft == 0;
    // Drops the slots iconv did not fill; for example, 3 bytes decoding to 2 characters leave one
    // slot to trim.
    if (whole) out.resize(out.size() - oLeft / sizeof(char32_t));
    return whole;
}

}  // namespace sfxbuild
