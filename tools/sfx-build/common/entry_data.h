// entry_data.h -- what the program can unpack: the compression methods it
// knows, and the CRC-32 and length of what an entry's stored data unpacks
// to.  The one place a compression method is added to the builder's checks.
#ifndef SFX_BUILD_ENTRY_DATA_H
#define SFX_BUILD_ENTRY_DATA_H

#include <cstdint>
#include <string>

#include "common/byte_io.h"

namespace sfxbuild {

// True for the methods the program extracts (stored and Deflate).
bool MethodSupported(uint16_t method);
// "compression method N", with the name of the common ones: what a refusal
// calls a method the program cannot unpack.
std::string MethodText(uint16_t method);

struct Unpacked {
    uint32_t crc = 0;
    uint64_t size = 0;
};

// Unpacks length bytes of source from at with method, counting the CRC and
// length of the result; false when the data cannot be read or does not
// unpack (a Deflate stream that is damaged or does not end within them).
// Unpacking stops soon after the result passes limit bytes, as the program
// stops at the size the entry states: the size then differs from it.
bool UnpackEntryData(ByteSource& source, uint64_t at, uint64_t length, uint16_t method, Unpacked& result,
                     uint64_t limit = UINT64_MAX);

}  // namespace sfxbuild

#endif
