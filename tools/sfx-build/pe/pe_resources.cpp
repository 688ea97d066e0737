// pe_resources.cpp -- the stub's resources laid out anew with the
// publisher's icon and version information, and listed for --check.
#include "pe/pe_resources.h"

#include <algorithm>

#include "pe/pe_image.h"

namespace sfxbuild {

namespace {

constexpr uint8_t kResourceSectionName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
constexpr char kLevelAttribute[] = "requestedExecutionLevel level=\"";

// The stub's manifest asks to run as the person who starts it; --admin
// makes it ask for administrator rights, so that Windows elevates the
// program before it unzips anything.
void AskForAdministrator(Resource& manifest) {
    std::string text(manifest.data.begin(), manifest.data.end());
    size_t at = text.find(kLevelAttribute);
    size_t value = at + sizeof kLevelAttribute - 1;
    size_t end = at == std::string::npos ? at : text.find('"', value);
    if (end == std::string::npos)
        throw BuildError("the stub's manifest names no execution level, so --admin cannot ask for administrator rights");
    text.replace(value, end - value, "requireAdministrator");
    manifest.data.assign(text.begin(), text.end());
}

}  // namespace

std::string ManifestLevel(const Bytes& manifest) {
    std::string text(manifest.begin(), manifest.end());
    size_t at = text.find(kLevelAttribute);
    size_t value = at + sizeof kLevelAttribute - 1;
    size_t end = at == std::string::npos ? at : text.find('"', value);
    return end == std::string::npos ? "" : text.substr(value, end - value);
}

Bytes LayOutResources(const Bytes& stub, const ResourceRequest& request) {
    PeImage pe = ParsePe(stub, "stub");
    std::vector<Resource> resources;
    try {
        resources = ReadResources(stub);
    } catch (const BuildError& e) {
        throw BuildError(std::string("stub's resources cannot be read: ") + e.what());
    }

    // The icon: the stub's group and its images give way to the publisher's,
    // under the group's number and language, so that the program still finds
    // it as its icon 1.
    uint16_t iconLanguage = kVersionLanguage;
    ResourceId groupName;
    groupName.id = 1;
    for (const Resource& r : resources)
        if (r.type.id == kResGroupIcon && r.type.name.empty()) {
            iconLanguage = r.language;
            groupName = r.name;
            break;
        }
    std::vector<Resource> kept;
    for (Resource& r : resources) {
        bool icon = r.type.name.empty() && (r.type.id == kResIcon || r.type.id == kResGroupIcon);
        bool version = r.type.name.empty() && r.type.id == kResVersion;
        if (version || (icon && !request.icon.empty())) continue;
        kept.push_back(std::move(r));
    }
    if (request.admin) {
        auto manifest = std::find_if(kept.begin(), kept.end(), [](const Resource& r) {
            return r.type.name.empty() && r.type.id == kResManifest;
        });
        if (manifest == kept.end()) throw BuildError("the stub has no manifest, so --admin cannot ask for administrator rights");
        AskForAdministrator(*manifest);
    }
    if (!request.icon.empty()) {
        std::vector<Resource> icon = IconResources(request.icon, groupName, iconLanguage);
        kept.insert(kept.end(), icon.begin(), icon.end());
    }
    Resource version;
    version.type.id = kResVersion;
    version.name.id = 1;
    version.language = kVersionLanguage;
    version.data = MakeVersionResource(request.version, request.originalFilename);
    kept.push_back(std::move(version));

    // Where the section goes: the stub's own resource section when it is
    // the last one, holds nothing else and ends the file; else a new one
    // after the last, which needs a header slot besides the one kept for
    // the settings section.
    const PeOptionalHeader& o = pe.nt.optional;
    if (o.directoryCount <= PE_DIRECTORY_RESOURCE) throw BuildError("stub has no resource directory entry");
    uint32_t oldRoot = o.directories[PE_DIRECTORY_RESOURCE].address;
    const PeSectionHeader& last = pe.sections.back();
    LastSection section;
    section.name = kResourceSectionName;
    section.replaceLast = oldRoot != 0 && oldRoot == last.virtualAddress && pe.Named(last, kResourceSectionName) &&
                          uint64_t(last.rawPointer) + last.rawSize == pe.rawEnd &&
                          uint64_t(last.virtualAddress) + std::max(last.rawSize, last.virtualSize) == pe.VirtualEnd();
    section.spareHeaders = 1;
    section.contents = [&](uint32_t virtualAddress) {
        Bytes contents = WriteResourceSection(kept, virtualAddress);
        if (!FindConfigSignature(contents).empty())
            throw BuildError("the icon or the version information holds the bytes of the configuration signature");
        return contents;
    };
    PlacedSection placed;
    Bytes out = SetLastSection(stub, section, &placed);
    PeNtHeaders nt;
    PeDecodeNtHeaders(&out[pe.lfanew], &nt);
    nt.optional.directories[PE_DIRECTORY_RESOURCE] = PeDataDirectory{placed.virtualAddress, placed.virtualSize};
    PeEncodeNtHeaders(&out[pe.lfanew], &nt);
    return out;
}

void ListResources(const Bytes& image, std::ostream& out) {
    std::vector<Resource> resources;
    try {
        resources = ReadResources(image);
    } catch (const BuildError& e) {
        out << "note: the resources cannot be read: " << e.what() << "\n";
        return;
    }
    if (resources.empty()) out << "resources: none\n";
    for (const Resource& r : resources) {
        out << "resource: " << ResourceTypeText(r.type) << " " << ResourceIdText(r.name) << " language " << r.language
            << ", " << r.data.size() << " bytes";
        if (r.type.name.empty() && r.type.id == kResIcon) out << IconImageText(r.data);
        out << "\n";
    }
    for (const Resource& r : resources)
        if (r.type.name.empty() && r.type.id == kResVersion) ListVersionResource(r.data, out);
    for (const Resource& r : resources)
        if (r.type.name.empty() && r.type.id == kResManifest && ManifestLevel(r.data) == "requireAdministrator")
            out << "asks for administrator rights before it starts (its manifest: requireAdministrator)\n";
}

}  // namespace sfxbuild
