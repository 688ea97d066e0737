// build_input.h -- the input of a build read the way the program will read
// it, with every refusal: a folder zipped (through input/folder_walk.h), a
// .zip read, entries left out, converted and renamed for the code page.
// --list reads its input through the same steps, short of the zipping.
#ifndef SFX_BUILD_BUILD_INPUT_H
#define SFX_BUILD_BUILD_INPUT_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "cli/plan.h"
#include "common/zip_model.h"
#include "input/entry_convert.h"
#include "system/scratch_files.h"

namespace sfxbuild {

// The archive to pack, read and checked the way the program will read it.
// A folder is zipped into a scratch file beside the output first, so that
// it goes through the same checks as any other archive.
struct Input {
    explicit Input(const std::string& scratchPath) : scratch(scratchPath) {}
    ScratchFile scratch;  // removed after the source that reads it is closed
    std::unique_ptr<FileSource> file;
    std::unique_ptr<ConvertedSource> source;  // the file, with the data of converted entries after it
    ZipArchive archive;
    uint32_t commandFlags = 0;  // SFXF_RUN_SYSTEM when the command's program is a system one
};

// err: the lines a build says on the way (left-out files, conversions,
// names); errIsTerminal: the zipping shows its progress there.
std::unique_ptr<Input> ReadInput(const Options& o, const Plan& plan, std::ostream& err, bool errIsTerminal);

// --list: what a build of INPUT would pack, and nothing written.
int RunList(const Options& o, std::ostream& out, std::ostream& err);

}  // namespace sfxbuild

#endif
