// entry_unpack.h -- unpacking the data of one entry compressed with a method
// the program does not know, through a library; the one place that library
// is used.  posix/entry_unpack_libarchive.cpp does it, windows/entry_unpack_none.cpp
// stands in where the library is not built in (the Windows builder).
#ifndef SFX_BUILD_ENTRY_UNPACK_H
#define SFX_BUILD_ENTRY_UNPACK_H

#include <cstdint>
#include <string>
#include <vector>

#include "format/zip_records.h"

namespace sfxbuild {

// The entry's data, whose headers are central, unpacked whole into data:
// false with the reason in problem when it cannot be.  The caller checks
// the CRC and size.
bool UnpackOtherMethod(const ZipCentralHeader& central, const std::vector<uint8_t>& packed, std::vector<uint8_t>& data,
                       std::string& problem);

// True when this builder can convert other methods (the library is built in).
bool CanConvertMethods();

}  // namespace sfxbuild

#endif
