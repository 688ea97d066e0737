// name_codepage.h -- entry names for the program's code page.
//
// The program creates its files with the ANSI calls of Windows, so the bytes
// of an entry name are read in the ANSI code page of the machine it runs on.
// Names marked as UTF-8 (general purpose flag bit 11), and the names of a
// folder's files (UTF-8 on this system), are converted to that code page
// here; a name the code page cannot hold is refused by name.  Names without
// the mark are in the archive's own code page already and stay as they are.
#ifndef SFX_BUILD_NAME_CODEPAGE_H
#define SFX_BUILD_NAME_CODEPAGE_H

#include <memory>
#include <string>

#include "system/codepage_encoder.h"

#include "common/zip_model.h"

namespace sfxbuild {

constexpr unsigned kDefaultCodePage = 1252;

// The Windows ANSI code pages the builder converts to: 874, 932, 936, 949,
// 950 and 1250 to 1258.
bool IsSupportedCodePage(unsigned codePage);
std::string SupportedCodePages();  // "874, 932, ..." for messages

// True when text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& text);

// One conversion from UTF-8 to a Windows code page.
class NameConverter {
public:
    explicit NameConverter(unsigned codePage);  // BuildError when not supported
    ~NameConverter();
    NameConverter(const NameConverter&) = delete;
    NameConverter& operator=(const NameConverter&) = delete;

    // The name in the code page; on failure false, and problem says why
    // ("is not valid UTF-8", "holds U+4E2D, which code page 1252 cannot hold").
    bool Convert(const std::string& utf8, std::string& out, std::string& problem);
    unsigned codePage() const { return codePage_; }

private:
    unsigned codePage_;
    std::unique_ptr<CodePageEncoder> encoder_;
};

// Every entry whose name is known in Unicode gets its name in the code page,
// in the central directory and in the local header alike, and loses the
// UTF-8 mark: names marked UTF-8, names with a Unicode-path extra field that
// fits them, and (unmarkedAsUtf8) unmarked names that are valid UTF-8.  A
// converted name that is not plain ASCII carries the Unicode-path field
// beside it, so that other Zip tools show it as it was meant.  The name is
// checked again as the program will see it.  Throws BuildError naming the
// first entry that cannot be converted.  Returns how many unmarked names
// were left as they are although they are valid UTF-8 and not plain ASCII.
size_t ConvertUtf8Names(ZipArchive& archive, unsigned codePage, bool unmarkedAsUtf8 = false);

// The Unicode-path extra field (0x7075) for a name field and its UTF-8 form.
Bytes UnicodePathField(const std::string& nameField, const std::string& utf8);

// Windows takes two names for one when they differ only in letter case (of
// ASCII and of the code page's letters) or in dots and blanks at the end of
// a component: "Readme.txt", "README.TXT" and "readme.txt." are one file.
// Throws BuildError naming both entries when two such names would be one
// file, or a file and a folder; folder entries alike are one folder.
void RefuseNamesWindowsMerges(const ZipArchive& archive, unsigned codePage);

}  // namespace sfxbuild

#endif
