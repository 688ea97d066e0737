// entry_unpack_none.cpp -- the Windows builder carries no library for other
// methods: an entry compressed with one is refused by name.
#include "system/entry_unpack.h"

namespace sfxbuild {

bool CanConvertMethods() { return false; }

bool UnpackOtherMethod(const ZipCentralHeader&, const std::vector<uint8_t>&, std::vector<uint8_t>&,
                       std::string& problem) {
    problem = "sfx-build.exe cannot unpack it";
    return false;
}

}  // namespace sfxbuild
