// zip_reader.h -- reads and checks a Zip archive for the program.
//
// The program walks an archive from its local headers alone, so every entry
// must be one it can extract: stored or Deflate, no ZIP64, a name of at most
// 200 bytes that stays inside the unzip-to folder, no strong encryption.  The
// reader joins each central directory entry with its local header and
// refuses, with one line naming the entry and the reason, what the program
// could not extract or what would not be safe to write.
#ifndef SFX_BUILD_ZIP_READER_H
#define SFX_BUILD_ZIP_READER_H

#include <cstdint>
#include <string>

#include "common/byte_io.h"
#include "common/zip_model.h"

namespace sfxbuild {

// The whole archive: throws BuildError on the first problem.  Names not
// marked UTF-8 are judged as the program will read them, in codePage.
// otherMethods: entries compressed with a method the program does not
// unpack are taken (to be converted, entry_convert.h) unless encrypted.
ZipArchive ReadZip(ByteSource& source, uint32_t codePage = 1252, bool otherMethods = false);

// Empty when the name may be extracted, else the reason it may not: the
// program's own rule, with names read in the ANSI code page codePage.
std::string CheckEntryName(const std::string& name, uint32_t codePage = 1252);

// "entry \"NAME\"" with unprintable bytes shown as \xNN, for messages.
std::string QuoteEntry(const std::string& name);

bool IsDirectoryName(const std::string& name, uint32_t codePage = 1252);

// The code page an entry's name is read in while it is still as the archive
// holds it: a name marked UTF-8 has no double-byte characters whose second
// byte could be '\' (its bytes count one by one, as in 1252); any other is
// in codePage already.  The reader and --list both judge names by this.
uint32_t EntryNameCodePage(const ZipEntry& entry, uint32_t codePage);

// A folder entry, by the rule above.
bool IsDirectoryEntry(const ZipEntry& entry, uint32_t codePage);

// A symbolic link of a Unix or macOS archive (Info-ZIP -y, bsdtar): its data
// is the link's target, and the program, which knows no links, would write
// a small file holding that text.  The reader refuses it, --check names it.
bool IsSymbolicLink(const ZipCentralHeader& central);
extern const char kSymbolicLinkRefusal[];

// How many entries are encrypted with the traditional cipher.
size_t CountEncrypted(const ZipArchive& archive);

}  // namespace sfxbuild

#endif
