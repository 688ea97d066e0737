// wide_text.h -- the builder's UTF-8 names and the UTF-16 of Windows.
//
// A Windows name may hold a lone surrogate, which no UTF-8 text can; it is
// carried as the three bytes it would take if it were a character, so the
// file still opens, and the name rule refuses it as not valid UTF-8 when it
// would become an entry name.
#ifndef SFX_BUILD_WINDOWS_WIDE_TEXT_H
#define SFX_BUILD_WINDOWS_WIDE_TEXT_H

#include <string>

namespace sfxbuild {

std::string Utf8FromWide(const wchar_t* text, size_t length);
std::wstring WideFromUtf8(const std::string& text);

}  // namespace sfxbuild

#endif
