/*
 * sfx_bench.cpp -- speed of the program's decoder and CRC next to zlib (the
 * yardstick, 1.00) and libdeflate, and of a whole extraction on the host
 * platform next to `unzip -o -q`, on real files of this machine.  Prints
 * speeds and ratios from one run (each timing the best of a few rounds);
 * nothing is asserted.
 *
 * usage: sfx-bench [--only decode|crc|extract|build|scale] [--level N] [--large GiB] [MiB of data, default 24]
 * (`--only scale`, never part of the default run: a 2 GiB entry and 100,000
 * files, with the program's peak allocation)
 * SFX_BENCH_ROUNDS sets the decoders' rounds (default 5): the three take
 * turns within each round, and each keeps its best time.  15 to 25 rounds of
 * 8 MiB hold the ratio to about +-0.05 on a shared machine.
 *
 * Built twice: sfx-bench, and sfx-bench-bitword32 with the decoder's 32-bit
 * bit buffer (the width of the Windows program), which `make bench` runs for
 * the decoder alone.  `--only decode` is also the run to profile the decoder
 * with (valgrind --tool=callgrind).
 *
 * Where a whole extraction's time goes (callgrind over RunExtraction, 4 MiB
 * in 319 files, 250.6 M instructions): the decoder's symbol loop 61%,
 * building and freeing the decoding tables 12%, the output path and its
 * folders about 12% (mostly the host emulation of the file system), window
 * flush, output chunks and CRC 8%; the system calls (a create, a write per
 * 2 KiB chunk, the times, a close) come on top.  Before this round it was
 * 278.9 M: tables 17% (a zero-filled block per table, a hundred blocks for
 * a fixed block's code), the path emulation 19% (the current folder split
 * for every path, a list of components in between, a loop over the years
 * since 1601 for each file time).
 *
 * Both sides write under TMPDIR, which is /dev/shm when it is not set (as
 * for the fuzz targets): on the disk every run deletes some 8,500 files, and
 * the file system's search for a free inode grew with each run (0.3 s to 2 s
 * for either side within minutes), which made the ratio a measure of the
 * order of the runs.  In memory, on a loaded machine, the ratio to unzip
 * went from 1.28-1.48 to 1.41-1.76 (runs of the old and new builds in turn).
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <random>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "cipher/crc32.h"
#include "extract/archive_walk.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "base/fatal.h"
#include "support/host_fixture.h"
#include "support/inflate_harness.h"
#include "support/zip_tools.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

#if defined(SFX_BITWORD_BITS) && SFX_BITWORD_BITS == 32
static const char kBitBuffer[] = "32-bit bit buffer (the Windows program's)";
#else
static const char kBitBuffer[] = "bit buffer of the host's word";
#endif

namespace {

/* ---- data: real files of this machine ---------------------------------- */

void AddFiles(const fs::path &root, size_t budget, std::vector<std::pair<std::string, Bytes>> *files,
              const std::function<bool(const fs::path &)> &wanted) {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && wanted(it->path())) paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    size_t taken = 0;
    for (const fs::path &p : paths) {
        if (taken >= budget) break;
        std::ifstream in(p, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.empty() || data.size() > (4u << 20)) continue;
        data.resize(std::min(data.size(), budget - taken));
        taken += data.size();
        files->push_back({p.string(), std::move(data)});
    }
}

bool Compressed(const fs::path &p) {
    static const char *skip[] = {".gz",  ".xz",  ".bz2", ".zst",  ".png",  ".jpg",
                                 ".zip", ".jar", ".gif", ".woff", ".woff2"};
    std::string ext = p.extension().string();
    for (const char *s : skip)
        if (ext == s) return true;
    return false;
}

/* ---- timing -------------------------------------------------------------- */

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double ChildSeconds() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_utime.tv_usec * 1e-6 + (double)u.ru_stime.tv_sec +
           (double)u.ru_stime.tv_usec * 1e-6;
}

double BestSeconds(int rounds, const std::function<void()> &work,
                   const std::function<double()> &clock = ThreadSeconds) {
    double best = 1e30;
    for (int i = 0; i < rounds; i++) {
        double start = clock();
        work();
        best = std::min(best, clock() - start);
    }
    return best;
}

/* Rounds of each timing (the best counts): SFX_BENCH_ROUNDS, default 5. */
int Rounds() {
    const char *text = std::getenv("SFX_BENCH_ROUNDS");
    int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 5;
}

double MiBps(size_t bytes, double seconds) { return bytes / seconds / (1 << 20); }

/* Every figure of the run once more, in one table beside its peer. */
struct SummaryRow {
    std::string figure, peer;
    double ratio;
    const char *goal;
};
std::vector<SummaryRow> summary;

void PrintSummary() {
    if (summary.empty()) return;
    std::printf("\nSummary (ratio: the peer's time / ours, from this run; %s)\n", kBitBuffer);
    std::printf("  %-44s %-12s %6s   %s\n", "figure", "peer", "ratio", "goal");
    for (const SummaryRow &r : summary)
        std::printf("  %-44s %-12s %6.2f   %s\n", r.figure.c_str(), r.peer.c_str(), r.ratio, r.goal);
}

/* ---- the builder next to zip -9 and 7zz, as commands --------------------- */

#ifndef SFX_BUILDER
#define SFX_BUILDER "sfx-build"
#endif

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

/* Wall time and peak resident size of one command, by /usr/bin/time. */
Run TimeCommand(const std::string &command, const std::string &dir) {
    std::string report = dir + "/time.txt", script = dir + "/run.sh";
    std::ofstream(script) << command << "\n";
    Run run;
    run.ok = ziptest::Shell("/usr/bin/time -f '%e %M' -o '" + report + "' sh '" + script + "' >/dev/null 2>&1") == 0;
    std::ifstream in(report);
    in >> run.seconds >> run.peakKiB;
    return run;
}

/* The builder's test stub: the smallest program the builder takes. */
std::string BenchStub(const std::string &dir) {
    std::string exe = dir + "/stub.exe";
    std::string command = "i686-w64-mingw32-gcc -O1 -mwindows -s -I'" SFX_SOURCE_DIR "/src' -o '" + exe +
                          "' '" SFX_SOURCE_DIR "/tests/support/builder_test_stub.c'";
    return ziptest::Shell(command) == 0 ? exe : std::string();
}

uintmax_t SizeOf(const std::string &path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        uintmax_t total = 0;
        for (auto &e : fs::recursive_directory_iterator(path, ec))
            if (e.is_regular_file(ec)) total += e.file_size(ec);
        return total;
    }
    uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

struct Row {
    std::string name, command, output;
};

/* Each row's best of rounds (the rows take turns within each round), with
 * its output's size and peak resident size; ratio: the first row's time
 * over the row's. */
void BuilderTable(const std::vector<Row> &rows, int rounds, const std::string &dir) {
    std::vector<Run> best(rows.size());
    for (int round = 0; round < rounds; round++)
        for (size_t i = 0; i < rows.size(); i++) {
            std::error_code ec;
            fs::remove_all(rows[i].output, ec);
            Run run = TimeCommand(rows[i].command, dir);
            if (round == 0 || (run.ok && run.seconds < best[i].seconds)) best[i] = run;
            if (round + 1 < rounds) continue;
            /* Printed as each row is done: a large folder takes minutes a row. */
            std::printf("  %-34s %8.2f s (%.2f)  %13ju bytes  peak %7ld KiB%s\n", rows[i].name.c_str(),
                        best[i].seconds, best[i].seconds > 0 ? best[0].seconds / best[i].seconds : 0.0,
                        SizeOf(rows[i].output), best[i].peakKiB, best[i].ok ? "" : "  FAILED");
            std::fflush(stdout);
            fs::remove_all(rows[i].output, ec);
        }
}

/* A folder of gib GiB: four large files of random bytes and, for a tenth
 * of the whole, small files of text that compress. */
void MakeLargeFolder(const std::string &root, double gib) {
    uint64_t total = uint64_t(gib * 1073741824.0), small = total / 10, large = (total - small) / 4;
    std::mt19937_64 random(7);
    std::vector<uint64_t> block(1 << 17);
    fs::create_directories(root + "/big");
    for (int f = 0; f < 4; f++) {
        std::ofstream out(root + "/big/part" + std::to_string(f) + ".bin", std::ios::binary);
        for (uint64_t done = 0; done < large;) {
            for (uint64_t &w : block) w = random();
            size_t n = size_t(std::min<uint64_t>(large - done, block.size() * 8));
            out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(n));
            done += n;
        }
    }
    uint64_t done = 0;
    for (int i = 0; done < small; i++) {
        std::string dir = root + "/small/d" + std::to_string(i / 500);
        if (i % 500 == 0) fs::create_directories(dir);
        std::string text;
        size_t n = 1000 + random() % 60000;
        while (text.size() < n) text += "line " + std::to_string(random() % 5000) + " of the text\n";
        std::ofstream(dir + "/f" + std::to_string(i) + ".txt", std::ios::binary) << text;
        done += text.size();
    }
}

/* ---- the three decoders ---------------------------------------------------- */

static int __attribute__((noinline)) ArmedInflate() {
    if (ArmRecoveryPoint() != 0) return -1;
    return InflateStream(&inflateState);
}

/* Ours, as the resource unpacking runs it: memory to memory, the window's
 * halves copied into the output block by the flush. */
static BYTE *ourOutputAt;
static BYTE *ourOutputEnd;
static void OurFlush(const BYTE *from, WORD count) {
    if (count > (size_t)(ourOutputEnd - ourOutputAt)) FatalHeaderCorrupt();
    memcpy(ourOutputAt, from, count);
    ourOutputAt += count;
}

int OurInflate(const Bytes &stream, Bytes *out) {
    inflateState.next = stream.data();
    inflateState.avail = (LONG)stream.size();
    inflateState.fill = 0;
    inflateState.flush = OurFlush;
    ourOutputAt = out->data();
    ourOutputEnd = out->data() + out->size();
    return ArmedInflate();
}

void ZlibInflate(const Bytes &stream, Bytes *out) {
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef *>(stream.data());
    z.avail_in = (uInt)stream.size();
    z.next_out = out->data();
    z.avail_out = (uInt)out->size();
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
}

void LibdeflateInflate(libdeflate_decompressor *d, const Bytes &stream, Bytes *out) {
    size_t got = 0;
    libdeflate_deflate_decompress(d, stream.data(), stream.size(), out->data(), out->size(), &got);
}

}  // namespace

int main(int argc, char **argv) {
    std::string only;
    int onlyLevel = 0;
    double largeGib = 0;
    size_t mib = 24;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc)
            onlyLevel = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--large") == 0 && i + 1 < argc)
            largeGib = std::atof(argv[++i]);
        else if (std::atoi(argv[i]) > 0)
            mib = (size_t)std::atoi(argv[i]);
    }
    auto wanted = [&](const char *part) { return only.empty() || only == part; };

    /* Half shared libraries, half files from /usr/share that are not
     * compressed already. */
    const char *tmp = std::getenv("TMPDIR");
    if ((!tmp || !*tmp) && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);

    std::vector<std::pair<std::string, Bytes>> files;
    AddFiles("/usr/lib/x86_64-linux-gnu", (mib << 20) / 2, &files,
             [](const fs::path &p) { return p.string().find(".so") != std::string::npos; });
    AddFiles("/usr/share", (mib << 20) / 2, &files, [](const fs::path &p) { return !Compressed(p); });
    Bytes data;
    for (auto &f : files) data.insert(data.end(), f.second.begin(), f.second.end());
    std::printf("data: %.1f MiB from %zu files of this machine\n\n", data.size() / 1048576.0, files.size());

    /* program state for our decoder */
    sfxtest::SetUpProgramState();

    if (wanted("decode")) {
        std::printf("Deflate decoding, %s (output MiB/s, ratio to zlib)\n", kBitBuffer);
        std::printf("  level      zlib              ours        libdeflate\n");
        libdeflate_decompressor *ld = libdeflate_alloc_decompressor();
        for (int level : {1, 6, 9}) {
            if (onlyLevel && level != onlyLevel) continue;
            Bytes stream = inflate_test::ZlibDeflateRaw(data, level, Z_DEFAULT_STRATEGY);
            Bytes out(data.size());
            int result = OurInflate(stream, &out);
            if (result != INFLATE_DONE || out != data) {
                std::printf("  level %d: our decoder gave result %d or different bytes\n", level, result);
                return 1;
            }
            /* The three take turns within each round, so that a busy moment
             * of a shared machine falls on all of them alike. */
            double tz = 1e30, to = 1e30, tl = 1e30;
            for (int round = 0; round < Rounds(); round++) {
                tz = std::min(tz, BestSeconds(1, [&] { ZlibInflate(stream, &out); }));
                to = std::min(to, BestSeconds(1, [&] { OurInflate(stream, &out); }));
                tl = std::min(tl, BestSeconds(1, [&] { LibdeflateInflate(ld, stream, &out); }));
            }
            std::printf("  %5d  %8.0f (1.00)  %8.0f (%.2f)  %8.0f (%.2f)\n", level, MiBps(data.size(), tz),
                        MiBps(data.size(), to), tz / to, MiBps(data.size(), tl), tz / tl);
            summary.push_back({"Deflate decoding, level " + std::to_string(level), "zlib", tz / to,
                               level == 6 ? ">= 2.0" : ">= 1.8"});
            summary.push_back({"  (libdeflate, level " + std::to_string(level) + ")", "zlib", tz / tl, ""});
        }
        libdeflate_free_decompressor(ld);
    }

    if (wanted("crc")) {
        std::printf("\nCRC-32 (MiB/s, ratio to zlib)\n");
        uint32_t ours = 0, theirs = 0;
        double tz = BestSeconds(5, [&] { theirs = (uint32_t)crc32(0, data.data(), (uInt)data.size()); });
        double to = BestSeconds(5, [&] {
            crc.crcValue = CRC_START;
            UpdateCrc(data.data(), (DWORD)data.size());
            ours = ~crc.crcValue;
        });
        std::printf("  zlib %8.0f (1.00)   ours %8.0f (%.2f)%s%s\n", MiBps(data.size(), tz), MiBps(data.size(), to),
                    tz / to, crc.folding ? "   folding" : "   tables", ours == theirs ? "" : "   VALUES DIFFER");
        summary.push_back({"CRC-32", "zlib", tz / to, ">= 1.0"});
        if (crc.folding) {
            crc.folding = 0;
            double tt = BestSeconds(5, [&] {
                crc.crcValue = CRC_START;
                UpdateCrc(data.data(), (DWORD)data.size());
            });
            crc.folding = 1;
            std::printf("  (the table path for processors without carry-less multiply: %8.0f (%.2f))\n",
                        MiBps(data.size(), tt), tz / tt);
        }
    }

    if (wanted("extract")) {
        std::printf(
            "\nWhole extraction of a Zip archive (%zu files, zip -6, under %s), time ratio: unzip time / ours\n",
            files.size(), std::getenv("TMPDIR"));
        ziptest::Tree tree;
        int n = 0;
        for (auto &f : files) {
            char name[32];
            std::snprintf(name, sizeof name, "d%02d/f%04d.bin", n / 100, n);
            n++;
            tree[name].data.assign(f.second.begin(), f.second.end());
            tree[name].dosDate = ziptest::DosDate(2020, 1, 2);
            tree[name].dosTime = ziptest::DosTime(3, 4, 6);
        }
        std::string archive = ziptest::InfoZip(tree, "-6 -q");
        std::string dir = ziptest::TempDir();
        std::string zipPath = dir + "/bench.zip";
        std::ofstream(zipPath, std::ios::binary).write(archive.data(), (std::streamsize)archive.size());

        int round = 0;
        double tu = BestSeconds(
            3,
            [&] {
                std::string target = dir + "/unzip" + std::to_string(round++);
                ziptest::Shell("unzip -o -q '" + zipPath + "' -d '" + target + "'");
            },
            ChildSeconds);
        int runResult = -1;
        double to = 1e30;
        host::FileCallCounts calls;
        for (int i = 0; i < 3; i++) {
            sfxtest::TearDownProgramState();
            sfxtest::SetUpProgramState(); /* a fresh root: nothing to overwrite */
            sfxtest::InstallProgram(archive);
            sfx.bytesDone = 0;
            sfx.bytesAtLastUpdate = 0;
            sfx.fileCount = 0;
            host::FileCallCounts before = host::FileCalls();
            double start = ThreadSeconds();
            runResult = RunExtraction();
            to = std::min(to, ThreadSeconds() - start);
            host::FileCallCounts after = host::FileCalls();
            calls.opens = after.opens - before.opens;
            calls.reads = after.reads - before.reads;
            calls.writes = after.writes - before.writes;
            calls.seeks = after.seeks - before.seeks;
        }
        std::printf("  unzip %.3f s (1.00)   ours %.3f s (%.2f)   [run result %d, %d files]\n", tu, to, tu / to,
                    runResult, sfx.fileCount);
        summary.push_back({"whole extraction", "unzip", tu / to, ">= 2.0"});
        std::printf(
            "  (ours runs on the host emulation of the platform; unzip's time includes its start and its shell)\n");
        /* The calls each side makes into the system, which the time ratio
         * hides where calls are cheap: on a virtual machine, a network share
         * or under a scanner each one costs far more. */
        std::printf("  file calls of one run, ours (the program's own, as Windows would see them): "
                    "%lu opens, %lu reads, %lu writes, %lu seeks\n",
                    calls.opens, calls.reads, calls.writes, calls.seeks);
        std::string counts = dir + "/unzip.strace";
        if (ziptest::Shell("command -v strace >/dev/null && strace -f -c -o '" + counts +
                           "' -e trace=openat,read,write,lseek unzip -o -q '" + zipPath + "' -d '" + dir +
                           "/unzip-counted' >/dev/null 2>&1") == 0) {
            std::ifstream in(counts);
            std::string line;
            unsigned long kinds[4] = {0, 0, 0, 0};
            const char *names[4] = {"openat", "read", "write", "lseek"};
            while (std::getline(in, line)) {
                char name[32];
                unsigned long n;
                double a, b;
                long c;
                /* % time, seconds, usecs/call, calls, [errors,] syscall */
                if (std::sscanf(line.c_str(), "%lf %lf %ld %lu %31s", &a, &b, &c, &n, name) == 5) {
                    std::string last = line.substr(line.find_last_of(' ') + 1);
                    for (int k = 0; k < 4; k++)
                        if (last == names[k]) kinds[k] = n;
                }
            }
            std::printf("  system calls of one run, unzip (strace): %lu opens, %lu reads, %lu writes, %lu seeks\n",
                        kinds[0], kinds[1], kinds[2], kinds[3]);
        } else {
            std::printf("  (unzip's system calls: strace is missing or cannot run here)\n");
        }
    }
    if (only == "scale") {
        /* The memory the program asks for does not grow with the archive:
         * a 2 GiB entry (zeros, so the archive itself stays small) and a tree
         * of 100,000 small files.  Only with --only scale: it writes 2 GiB. */
        std::printf("\nScale: the program's memory (its allocations at their peak, exact) and the meter's count\n");
        std::string dir = ziptest::TempDir();
        struct ScaleRun {
            const char *label;
            std::string archive;
            uint64_t bytes; /* the entries' total size */
        } runs[2];
        runs[0].label = "one entry of 2 GiB";
        ziptest::Shell("head -c 2147483648 /dev/zero > '" + dir + "/zeros.bin' && cd '" + dir +
                       "' && zip -q -1 zeros.zip zeros.bin && rm zeros.bin");
        std::ifstream in(dir + "/zeros.zip", std::ios::binary);
        runs[0].archive.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        runs[0].bytes = 2147483648u;
        /* More entries than the end record's 16-bit count holds: put
         * together field by field, the count kept modulo 65,536 as the
         * builder keeps it (Info-ZIP would switch to its 64-bit records). */
        runs[1].label = "100,000 files of 40-200 bytes";
        std::vector<ziptest::Entry> entries;
        runs[1].bytes = 0;
        for (int i = 0; i < 100000; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "d%03d/f%05d.txt", i / 100, i);
            std::string text(40 + i % 161, char('a' + i % 26));
            runs[1].bytes += text.size();
            entries.push_back({name, text, 8});
        }
        runs[1].archive = ziptest::BuildZip(entries);
        for (ScaleRun &r : runs) {
            sfxtest::TearDownProgramState();
            sfxtest::SetUpProgramState();
            sfxtest::InstallProgram(r.archive);
            sfx.bytesDone = 0;
            sfx.bytesAtLastUpdate = 0;
            sfx.fileCount = 0;
            size_t before = host::PeakAllocatedBytes();
            double start = ThreadSeconds();
            int result = RunExtraction();
            double seconds = ThreadSeconds() - start;
            std::printf("  %-32s archive %9zu bytes: result %d, %d files in %.1f s; peak allocation %zu bytes "
                        "(%zu at start-up); meter counted %u of %llu bytes\n",
                        r.label, r.archive.size(), result, sfx.fileCount, seconds, host::PeakAllocatedBytes(),
                        before, (unsigned)sfx.bytesDone, (unsigned long long)r.bytes);
        }
    }

    if (wanted("build")) {
        std::string dir = ziptest::TempDir(), stub = BenchStub(dir), in = dir + "/in";
        int n = 0;
        for (auto &f : files) {
            char name[32];
            std::snprintf(name, sizeof name, "/d%02d/f%04d.bin", n / 100, n);
            n++;
            fs::create_directories(fs::path(in + name).parent_path());
            std::ofstream(in + name, std::ios::binary)
                .write(reinterpret_cast<const char *>(f.second.data()), (std::streamsize)f.second.size());
        }
        std::string builder = "'" SFX_BUILDER "' --quiet --stub '" + stub + "' ";
        std::printf("\nBuilding from the same %zu files in a folder, level 12 (wall time, ratio: the first row's / "
                    "the row's; %u processors)\n",
                    files.size(), std::thread::hardware_concurrency());
        if (stub.empty()) {
            std::printf("  (no i686 cross compiler for the stub: not measured)\n");
        } else {
            BuilderTable({{"sfx-build --jobs 1", builder + "--jobs 1 '" + in + "' '" + dir + "/j1.exe'", dir + "/j1.exe"},
                          {"sfx-build --jobs 2", builder + "--jobs 2 '" + in + "' '" + dir + "/j2.exe'", dir + "/j2.exe"},
                          {"sfx-build (default jobs)", builder + "'" + in + "' '" + dir + "/jd.exe'", dir + "/jd.exe"},
                          {"zip -9", "cd \"" + in + "\" && zip -9 -r -q ../z9.zip .", dir + "/z9.zip"},
                          {"7zz -tzip -mx9", "cd \"" + in + "\" && 7zz a -tzip -mx9 -bd ../7z.zip .", dir + "/7z.zip"}},
                         3, dir);
            if (largeGib > 0) {
                /* Large: on the disk unless SFX_BENCH_LARGE_DIR says where. */
                const char *where = std::getenv("SFX_BENCH_LARGE_DIR");
                std::string big = std::string(where && *where ? where : "/var/tmp") + "/sfx-bench-large";
                fs::remove_all(big);
                MakeLargeFolder(big + "/in", largeGib);
                std::string bigIn = big + "/in";
                std::printf("\nBuilding from a folder of %.2f GiB (four files of random bytes, small text files), "
                            "under %s, one round\n",
                            SizeOf(bigIn) / 1073741824.0, big.c_str());
                BuilderTable({{"sfx-build", builder + "'" + bigIn + "' '" + big + "/out.exe'", big + "/out.exe"},
                              /* The set's folders, labels and notes in one folder, measured whole. */
                              {"sfx-build --span 700M (all disks)",
                               "mkdir -p '" + big + "/set' && " + builder + "--span 700M '" + bigIn + "' '" + big +
                                   "/set/set.exe'",
                               big + "/set"},
                              {"zip -9", "cd \"" + bigIn + "\" && zip -9 -r -q ../z9.zip .", big + "/z9.zip"},
                              {"7zz -tzip -mx9", "cd \"" + bigIn + "\" && 7zz a -tzip -mx9 -bd ../7z.zip .",
                               big + "/7z.zip"}},
                             1, big);
                fs::remove_all(big);
            }
        }
        fs::remove_all(dir);
    }
    PrintSummary();
    sfxtest::TearDownProgramState();
    return 0;
}
