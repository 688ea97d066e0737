// folder_setting.h -- the default unzip-to folder a self-extractor is built
// with, judged the way Windows will take it.
//
// The program uses the text as it is, unless it holds %VARIABLES%: then it
// expands them when it runs (SFXF_FOLDER_EXPAND) and judges the result by
// the same rule (src/format/folder_rule.h).  It makes the folder (and the
// folders on the way) when it is missing, reads a relative folder from its
// own folder (its current folder at that time) and "." as that folder
// itself.  What Windows would refuse, or what would put the files somewhere
// other than the text says, is refused here when the file is built.
#ifndef SFX_BUILD_FOLDER_SETTING_H
#define SFX_BUILD_FOLDER_SETTING_H

#include <cstdint>
#include <string>

namespace sfxbuild {

// folder: the text as stored, in the program's code page; typed: the same as
// given (UTF-8), for messages; flags: the record's, which decide what no
// folder means.  Returns where the program will unzip, in words ("C:\Out",
// "Tools in the folder that holds the program"); throws BuildError saying
// what is wrong.  *expands (given or not) tells whether the text holds
// %VARIABLES%; without expands such a text is judged as a plain name.
std::string JudgeFolderSetting(const std::string& folder, unsigned codePage, const std::string& typed,
                               uint32_t flags = 0, bool* expands = nullptr);

}  // namespace sfxbuild

#endif
