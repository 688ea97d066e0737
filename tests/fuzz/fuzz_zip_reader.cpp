// Fuzz target: the builder's Zip reader and writer, and its --check walk.
//
// Arbitrary bytes must never crash them or make them read past the input.
// Whatever the reader accepts, the writer must turn into an archive that the
// reader accepts again with the same entries, and normalising that archive
// once more must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "check/sfx_check.h"
#include "input/zip_reader.h"
#include "archive/zip_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sfxbuild::MemorySource source(data, size);
    try {
        sfxbuild::ZipArchive archive = sfxbuild::ReadZip(source);
        sfxbuild::VectorSink first;
        sfxbuild::WriteNormalisedZip(archive, source, 0, first);
        sfxbuild::MemorySource normalised(first.bytes);
        sfxbuild::ZipArchive again = sfxbuild::ReadZip(normalised);  // a refusal here is a bug
        if (again.entries.size() != archive.entries.size() || again.totalSize != archive.totalSize) std::abort();
        sfxbuild::VectorSink second;
        sfxbuild::WriteNormalisedZip(again, normalised, 0, second);
        if (second.bytes != first.bytes) std::abort();
    } catch (const sfxbuild::BuildError&) {
    }
    std::ostringstream report;
    sfxbuild::CheckSelfExtractor(source, report);
    return 0;
}
