// pe_resources.h -- the Windows resources of a self-extractor: the stub's
// own, with the publisher's icon and version information, laid out in the
// finished file's resource section, and listed by --check.  The tree, the
// icon and the version resource each have their own file.
#ifndef SFX_BUILD_PE_RESOURCES_H
#define SFX_BUILD_PE_RESOURCES_H

#include <ostream>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "pe/pe_icon.h"
#include "pe/pe_resource_tree.h"
#include "pe/pe_version.h"

namespace sfxbuild {

struct ResourceRequest {
    std::vector<IconImage> icon;  // empty: the stub's icon stays
    VersionInfo version;
    std::string originalFilename;
    bool admin = false;  // the manifest asks for administrator rights (--admin)
};

// The execution level a manifest asks for ("asInvoker",
// "requireAdministrator", ...), "" when it names none.
std::string ManifestLevel(const Bytes& manifest);

// The stub with its resources laid out anew: its own, with the icon
// replaced when one is given and the version information added, in a
// resource section at the end of the stub's sections (the stub's own
// resource section rewritten when it is the last one, a new one otherwise),
// and the resource directory entry pointing at it.
Bytes LayOutResources(const Bytes& stub, const ResourceRequest& request);

// For --check: a line per resource found in the image.
void ListResources(const Bytes& image, std::ostream& out);

}  // namespace sfxbuild

#endif
