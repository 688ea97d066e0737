// codepage_encoder.h -- UTF-8 text into a Windows ANSI code page and back,
// by the system's own tables: iconv on Linux (posix/codepage_encoder_iconv.cpp), the
// conversion calls of Windows without best-fit mapping on Windows
// (windows/codepage_encoder_windows.cpp).  A character the code page lacks
// is refused, never replaced by a look-alike.
#ifndef SFX_BUILD_CODEPAGE_ENCODER_H
#define SFX_BUILD_CODEPAGE_ENCODER_H

#include <cstddef>
#include <string>

namespace sfxbuild {

class CodePageEncoder {
public:
    explicit CodePageEncoder(unsigned codePage);
    ~CodePageEncoder();
    CodePageEncoder(const CodePageEncoder&) = delete;
    CodePageEncoder& operator=(const CodePageEncoder&) = delete;

    bool Available() const;  // the system converts to this code page

    // utf8 is well-formed UTF-8.  False when the code page cannot hold it;
    // badAt is then the offset of the first character it lacks, or npos
    // when no one character is to blame.
    bool Encode(const std::string& utf8, std::string& out, size_t& badAt);

private:
    unsigned codePage_;
    void* state_;
};

// Text written in the code page read back as characters.  One decoder
// serves every name of an archive: opening the system's table is the
// costly part.
class CodePageDecoder {
public:
    explicit CodePageDecoder(unsigned codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // The characters of text; false when the system has no table for the
    // code page or the text is not valid there.
    bool Decode(const std::string& text, std::u32string& out);

private:
    unsigned codePage_;
    void* state_;
};

}  // namespace sfxbuild

#endif
