// sfx_check.h -- reading a finished self-extractor the way the program will:
// its configuration record, flags and settings texts, its self-tests, and a
// walk over the archive from the first local header to the end record,
// inflating every entry that is not encrypted to compare its CRC.
#ifndef SFX_BUILD_SFX_CHECK_H
#define SFX_BUILD_SFX_CHECK_H

#include <ostream>
#include <string>
#include <vector>

#include "common/byte_io.h"

namespace sfxbuild {

// Writes a readable report to out; true when the program will start and
// extract every entry (encrypted entries given the right password).
// path: where file lies; a disk set is followed from it to the other disks
// (without it, a disk set cannot be checked).
// raw: also the record's fields and the stored texts as they are.
bool CheckSelfExtractor(ByteSource& file, std::ostream& out, const std::string& path = "", bool raw = false);

// The same reading: the report without its verdict goes to out, and what
// stops the program is returned, one line each, in the order found (empty
// when the program will extract every entry).
std::vector<std::string> FindProblems(ByteSource& file, std::ostream& out, const std::string& path = "",
                                      bool raw = false);

}  // namespace sfxbuild

#endif
