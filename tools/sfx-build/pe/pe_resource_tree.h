// pe_resource_tree.h -- the resource tree of a PE image: read into a list
// of resources and written back as a resource section (layouts in
// format/pe_headers.h).
#ifndef SFX_BUILD_PE_RESOURCE_TREE_H
#define SFX_BUILD_PE_RESOURCE_TREE_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_io.h"

namespace sfxbuild {

constexpr uint32_t kResIcon = 3, kResGroupIcon = 14, kResVersion = 16, kResManifest = 24;

// A resource type or name: a number, or (when name is not empty) a string.
struct ResourceId {
    uint16_t id = 0;
    std::u16string name;
};
bool operator<(const ResourceId& a, const ResourceId& b);
bool operator==(const ResourceId& a, const ResourceId& b);

struct Resource {
    ResourceId type, name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    Bytes data;
};

// The resources of a PE image, in the order of its tree.  An image without
// a resource directory has none; a damaged tree is a BuildError.
std::vector<Resource> ReadResources(const Bytes& image);

// A resource section to be mapped at rva: the tree, then the data.
Bytes WriteResourceSection(const std::vector<Resource>& resources, uint32_t rva);

// For reports: a name or number ("\"NAME\"", "1"), and a type by its name
// ("ICON", "VERSION") where it has one.
std::string ResourceIdText(const ResourceId& id);
std::string ResourceTypeText(const ResourceId& type);

}  // namespace sfxbuild

#endif
