// report.h -- what a build tells the person on the way: the progress line
// of a long zipping, and the files it leaves out of a folder.
#ifndef SFX_BUILD_REPORT_H
#define SFX_BUILD_REPORT_H

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "archive/folder_zip.h"

namespace sfxbuild {

// One line on a terminal, rewritten in place at most ten times a second and
// cleared when the zipping ends.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream& err) : err_(err) {}
    ~ProgressLine() {
        if (shown_) err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    }
    void Show(const ZipProgress& p);

private:
    std::ostream& err_;
    bool shown_ = false;
    size_t width_ = 0;
    std::chrono::steady_clock::time_point lastShown_;
};

// The self-extractors a folder held, left out so that an earlier output is
// never packed into the next: named as the folder has them.
std::string SelfExtractorsLeftOut(const std::vector<std::string>& paths);

}  // namespace sfxbuild

#endif
