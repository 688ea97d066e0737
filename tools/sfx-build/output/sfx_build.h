// sfx_build.h -- the whole build: stub + SettingsBlock + normalised archive,
// with every field of the configuration record filled.
#ifndef SFX_BUILD_SFX_BUILD_H
#define SFX_BUILD_SFX_BUILD_H

#include <cstdint>
#include <string>

#include "common/byte_io.h"
#include "common/zip_model.h"
#include "input/name_codepage.h"
#include "pe/pe_resources.h"
#include "pe/sfx_settings.h"

namespace sfxbuild {

// The longest archive comment a one-piece file takes: with the end record
// it must stay within the last 64 KiB of the file after a certificate of up
// to 32 KiB is appended.
constexpr size_t kMaxSignableComment = 32768;

struct BuildRequest {
    Bytes stub;
    Settings settings;
    uint32_t flags = 0;
    bool stubCrc = true;                   // false: stubCrc 0, the program skips its self-test
    unsigned codePage = kDefaultCodePage;  // the names' code page, kept in the record for --check
    // The icon and version information; OriginalFilename defaults to the
    // output's file name where the build knows it.
    ResourceRequest resources;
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
