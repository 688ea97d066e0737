// report.cpp -- the progress line and the left-out files, in words.
#include "cli/report.h"

#include <algorithm>
#include <cstdio>

namespace sfxbuild {

void ProgressLine::Show(const ZipProgress& p) {
    auto now = std::chrono::steady_clock::now();
    bool last = p.filesDone == p.filesTotal;
    // Redraws are skipped when a line is already shown, this is not the final update, and less
    // than 100 ms has passed. The final update (filesDone equals filesTotal) is always drawn.
    if (shown_ && !last && now - lastShown_ < std::chrono::milliseconds(100)) return;
    lastShown_ = now;
    char line[160];
    // Zero total bytes counts as 100%; 50 MB of 200 MB gives 25.
    int percent = p.bytesTotal ? int(p.bytesDone * 100 / p.bytesTotal) : 100;
    std::snprintf(line, sizeof line, "sfx-build: zipping: %zu of %zu files, %.1f of %.1f MB (%d%%)", p.filesDone,
                  p.filesTotal, double(p.bytesDone) / 1e6, double(p.bytesTotal) / 1e6, percent);
    std::string text = line;
    // Spaces overwrite what remains of a longer earlier line. width_ keeps the widest line drawn
    // so the destructor can blank it all.
    size_t pad = width_ > text.size() ? width_ - text.size() : 0;
    width_ = std::max(width_, text.size());
    err_ << '\r' << text << std::string(pad, ' ') << std::flush;
    shown_ = true;
}

std::string SelfExtractorsLeftOut(const std::vector<std::string>& paths) {
    std::string line = "sfx-build: left out " +
                       std::string(paths.size() == 1 ? "a self-extractor" : "self-extractors") +
                       " made by sfx-build (an earlier output?): ";
    // Paths are joined with ", " in the order given, with no separator before the first.
    for (size_t i = 0; i < paths.size(); ++i) line += (i ? ", " : "") + paths[i];
    return line + " (to pack " + (paths.size() == 1 ? "it" : "them") + ", zip the folder and give the .zip)\n";
}

}  // namespace sfxbuild
