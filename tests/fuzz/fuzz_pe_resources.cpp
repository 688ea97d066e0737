// Fuzz target: the builder's readers of resource trees, icon files and
// version information (what --check and --icon take from outside).
//
// Arbitrary bytes must never crash them or make them read past the input.
// Whatever tree the reader accepts, the writer must lay out again so that
// the reader gives back the same resources.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "pe/pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sfxbuild::Bytes bytes(data, data + size);
    try {
        sfxbuild::ParseIconFile(bytes);
    } catch (const sfxbuild::BuildError&) {
    }
    std::ostringstream report;
    sfxbuild::ListResources(bytes, report);

    std::vector<sfxbuild::Resource> resources;
    try {
        resources = sfxbuild::ReadResources(bytes);
    } catch (const sfxbuild::BuildError&) {
        return 0;
    }
    // The writer keeps one resource of each type, name and language: the
    // last one the tree gives.
    std::vector<sfxbuild::Resource> unique;
    for (const sfxbuild::Resource& r : resources) {
        bool replaced = false;
        for (sfxbuild::Resource& u : unique)
            if (u.type == r.type && u.name == r.name && u.language == r.language) u = r, replaced = true;
        if (!replaced) unique.push_back(r);
    }
    const uint32_t rva = 0x1000;
    sfxbuild::Bytes section;
    try {
        section = sfxbuild::WriteResourceSection(unique, rva);
    } catch (const sfxbuild::BuildError&) {
        return 0;  // too large
    }
    // Read the written section back through a minimal image around it.
    sfxbuild::Bytes image(0x400, 0);
    image[0] = 'M';
    image[1] = 'Z';
    LePut32(&image[60], 0x40);
    uint8_t* nt = &image[0x40];
    std::copy_n("PE\0\0", 4, nt);
    LePut16(nt + 4, 0x014C);
    LePut16(nt + 6, 1);
    LePut16(nt + 20, 224);
    uint8_t* opt = nt + 24;
    LePut16(opt, 0x10B);
    LePut32(opt + 32, 0x1000);
    LePut32(opt + 36, 0x200);
    LePut32(opt + 60, 0x400);
    LePut32(opt + 92, 16);
    LePut32(opt + 96 + 16, rva);
    LePut32(opt + 96 + 20, uint32_t(section.size()));
    uint8_t* header = nt + 248;
    std::copy_n(".rsrc", 5, header);
    uint32_t rawSize = uint32_t((section.size() + 0x1FF) / 0x200 * 0x200);
    LePut32(header + 8, uint32_t(section.size()));
    LePut32(header + 12, rva);
    LePut32(header + 16, rawSize);
    LePut32(header + 20, 0x400);
    image.insert(image.end(), section.begin(), section.end());
    image.resize(0x400 + rawSize, 0);
    std::vector<sfxbuild::Resource> again = sfxbuild::ReadResources(image);  // a refusal here is a bug
    if (again.size() != unique.size()) std::abort();
    for (const sfxbuild::Resource& r : unique) {
        bool found = false;
        for (const sfxbuild::Resource& a : again)
            found |= a.type == r.type && a.name == r.name && a.language == r.language && a.data == r.data &&
                     a.codePage == r.codePage;
        if (!found) std::abort();
    }
    return 0;
}
