// sfx_build.h -- the whole build: stub + SettingsBlock + normalised archive,
// with every field of the configuration record filled.
#ifndef SFX_BUILD_SFX_BUILD_H
#define SFX_BUILD_SFX_BUILD_H

#include <cstdint>
#include <string>

#include "byte_io.h"
#include "pe_resources.h"
#include "sfx_settings.h"
#include "zip_model.h"

namespace sfxbuild {

struct BuildRequest {
    Bytes stub;
    Settings settings;
    uint32_t flags = 0;
    bool stubCrc = true;  // false: stubCrc 0, the program skips its self-test
    // The icon and version information; OriginalFilename defaults to the
    // output's file name where the build knows it.
    ResourceRequest resources;
    // The ANSI code page the names are written in (read back in it).
    uint32_t codePage = 1252;
};

struct BuildResult {
    SfxConfig config{};
    uint64_t fileSize = 0;
    size_t entryCount = 0;
};

// The program part of a self-extractor whose archive is not placed after it
// (a disk set): the stub with its settings section and a finished record,
// the completion marker and the stub CRC in place.  request.flags go into
// the record as they are; endRecordOffset is 0.
struct ProgramHead {
    Bytes head;  // the whole program file up to archiveStart
    SfxConfig config{};
};
ProgramHead MakeProgramHead(const BuildRequest& request, uint64_t totalSize);

// Writes the finished file to outputPath.  It is written under a temporary
// name first and renamed when whole; within it the completion marker is the
// last thing written, so an interrupted build never leaves a file that
// looks finished.
BuildResult BuildSelfExtractor(const BuildRequest& request, const ZipArchive& archive, ByteSource& archiveSource,
                               const std::string& outputPath);

}  // namespace sfxbuild

#endif
