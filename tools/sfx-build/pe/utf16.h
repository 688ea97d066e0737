// utf16.h -- the UTF-16 text of Windows resources: from the UTF-8 a
// publisher gives, and back for the --check report.
#ifndef SFX_BUILD_UTF16_H
#define SFX_BUILD_UTF16_H

#include <string>

namespace sfxbuild {

// UTF-8 to UTF-16; false for text that is not well-formed UTF-8.
bool Utf8ToUtf16(const std::string& text, std::u16string& out);

// ASCII text as UTF-16.
std::u16string Ascii16(const char* text);

// UTF-16 as UTF-8 for a report: control characters and lone surrogates
// become '?'.
std::string PrintableUtf8(const std::u16string& text);

}  // namespace sfxbuild

#endif
