// sfx_build.cpp -- putting a self-extractor together.
#include "sfx_build.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "pe_image.h"
#include "scratch_files.h"
#include "sfx_check.h"
#include "zip_writer.h"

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
    config.entryPointRva = prepared.stub.entryPointRva;
    return prepared;
}

}  // namespace

ProgramHead MakeProgramHead(const BuildRequest& request, uint64_t totalSize) {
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
    PreparedHead head = PrepareHead(request, archive.totalSize, outputPath);
    PreparedStub& prepared = head.stub;
    uint8_t* record = head.Record();
    SfxConfig config = head.config;
    StoreConfig(record, config);  // marker and CRC still 0 in what is written first

    // The program reads its file with 32-bit offsets: refuse at once what
    // would reach 4 GiB, rather than after writing it.
    uint64_t fileSize = prepared.archiveStart + EmittedSize(archive);
    if (fileSize > 0xFFFFFFFFull)
        throw BuildError("the self-extractor would be " + std::to_string(fileSize) +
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
        if (std::rename(partial.path().c_str(), outputPath.c_str()) != 0)
            throw BuildError("cannot write " + outputPath + ": " + std::strerror(errno));
        partial.Keep();
        result.fileSize = prepared.archiveStart + written.size;
    }
    result.config = config;
    result.entryCount = archive.entries.size();
    return result;
}

}  // namespace sfxbuild
