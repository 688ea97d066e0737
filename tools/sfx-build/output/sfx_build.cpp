// sfx_build.cpp -- putting a self-extractor together.
#include "output/sfx_build.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "archive/zip_writer.h"
#include "check/sfx_check.h"
#include "pe/pe_image.h"
#include "system/host_os.h"
#include "system/scratch_files.h"

namespace sfxbuild {

namespace {

// The stub with its resources laid out and the settings section added.
PreparedStub PrepareStub(const BuildRequest& request, const std::string& outputPath) {
    ResourceRequest resources = request.resources;
    if (resources.originalFilename.empty() && !outputPath.empty()) {
        size_t slash = outputPath.find_last_of('/');
        resources.originalFilename = slash == std::string::npos ? outputPath : outputPath.substr(slash + 1);
    }
    return AddSettingsSection(LayOutResources(request.stub, resources), MakeSettingsBlock(request.settings));
}

// The stub with its settings section, and the record filled for it: every
// value but endRecordOffset, the completion marker and the stub CRC, which
// depend on what follows.
struct PreparedHead {
    PreparedStub stub;
    SfxConfig config;
    uint8_t* Record() { return &stub.head[stub.configOffset]; }
};

PreparedHead PrepareHead(const BuildRequest& request, uint64_t totalSize, const std::string& outputPath) {
    PreparedHead prepared;
    prepared.stub = PrepareStub(request, outputPath);
    SfxConfig& config = prepared.config;
    config = FreshConfig(prepared.Record());
    config.archiveStart = prepared.stub.archiveStart;
    config.settingsOffset = prepared.stub.settingsOffset;
    config.totalSize = uint32_t(totalSize);
    config.flags = request.flags;
    config.codePage = uint16_t(request.codePage);
    config.entryPointRva = prepared.stub.entryPointRva;
    return prepared;
}

}  // namespace

ProgramHead MakeProgramHead(const BuildRequest& setRequest, uint64_t totalSize) {
    BuildRequest request = setRequest;
    // A disk set cannot be signed: a signature covers the program file, not
    // the segments it extracts (and a certificate after a first segment
    // inside the program file would be read as archive data).  So its
    // self-test covers the whole header, the two fields signing writes
    // included, and a signed set stops at start-up instead of extracting
    // what no signature vouches for.
    if (request.flags & SFXF_MULTI_DISK) {
        if (!request.stubCrc || (request.flags & SFXF_CRC_SKIP_HEADERS))
            throw BuildError(
                "a disk set keeps its whole self-test (no --skip-headers or --no-stub-crc): a disk set "
                "cannot be signed, and its self-test is what refuses a signed one");
        request.flags &= ~SFXF_CRC_SKIP_SIGNING;
    }
    PreparedHead head = PrepareHead(request, totalSize, "");
    PreparedStub& prepared = head.stub;
    uint8_t* record = head.Record();
    ProgramHead result;
    SfxConfig& config = result.config;
    config = head.config;
    config.completeMarker = kCompleteMarkerValue;
    StoreConfig(record, config);
    if (request.stubCrc) {
        config.stubCrc = ComputeStubCrc(prepared.head, prepared.configOffset, request.flags);
        StoreConfig(record, config);
    }
    result.head = std::move(prepared.head);
    return result;
}

BuildResult BuildSelfExtractor(const BuildRequest& request, const ZipArchive& archive, ByteSource& archiveSource,
                               const std::string& outputPath) {
    // Zip tools look for the end record in the last 64 KiB and 22 bytes of
    // the file; a signature appended after the archive (a few KiB, rarely
    // more than 16) must not push it out of there.
    if (archive.comment.size() > kMaxSignableComment)
        throw BuildError("the archive comment is " + std::to_string(archive.comment.size()) + " bytes; at most " +
                         std::to_string(kMaxSignableComment) +
                         " keep the file readable to Zip tools once it is signed");
    PreparedHead head = PrepareHead(request, archive.totalSize, outputPath);
    PreparedStub& prepared = head.stub;
    uint8_t* record = head.Record();
    SfxConfig config = head.config;
    StoreConfig(record, config);  // marker and CRC still 0 in what is written first

    // The program reads its file with 32-bit offsets: refuse at once what
    // would reach 4 GiB, rather than after writing it.
    uint64_t fileSize = prepared.archiveStart + EmittedSize(archive);
    if (fileSize > 0xFFFFFFFFull)
        throw BuildError(
            "the self-extractor would be " + std::to_string(fileSize) +
            " bytes, 4 GiB or more, which the program cannot read (--span makes a disk set of smaller files)");
    ScratchFile partial(outputPath + ".partial");
    BuildResult result;
    {
        FileSink sink(partial.path(), outputPath);
        sink.Write(prepared.head.data(), prepared.head.size());
        WrittenArchive written = WriteNormalisedZip(archive, archiveSource, prepared.archiveStart, sink);
        config.endRecordOffset = uint32_t(prepared.archiveStart + written.endRecordOffset);

        // The CRC covers the record with every other field final, the
        // completion marker included, exactly as the program will read it.
        config.completeMarker = kCompleteMarkerValue;
        StoreConfig(record, config);
        if (request.stubCrc) config.stubCrc = ComputeStubCrc(prepared.head, prepared.configOffset, request.flags);

        SfxConfig unfinished = config;
        unfinished.completeMarker = 0;
        uint8_t patch[kConfigSize];
        StoreConfig(patch, unfinished);
        sink.WriteAt(prepared.configOffset, patch, kConfigSize);
        uint8_t marker[2];
        LePut16(marker, config.completeMarker);
        sink.WriteAt(prepared.configOffset + kCfgCompleteMarker, marker, 2);
        sink.Close();
        // Read the file back the way the program will before it gets its
        // name: a damaged entry in the input ends the build here rather than
        // in the hands of the person who runs the file.
        {
            FileSource finished(partial.path());
            std::ostringstream report;
            std::vector<std::string> problems = FindProblems(finished, report);
            if (!problems.empty()) throw BuildError("the finished file would not extract: " + problems.front());
        }
        if (!HostReplaceFile(partial.path(), outputPath))
            throw BuildError("cannot write " + outputPath + ": " + std::strerror(errno));
        partial.Keep();
        result.fileSize = prepared.archiveStart + written.size;
    }
    result.config = config;
    result.entryCount = archive.entries.size();
    return result;
}

}  // namespace sfxbuild
