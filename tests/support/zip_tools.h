/*
 * zip_tools.h -- archives for the engine's tests, made at test time:
 *
 *  - InfoZip: the Info-ZIP `zip` command over a small source tree;
 *  - PythonZip: Python's zipfile (tests/support/zip_py.py);
 *  - WithDataDescriptors: an archive rewritten so that every entry has flag
 *    bit 3, the real CRC and sizes in its local header and a 16-byte data
 *    descriptor (tests/support/zip_descriptor.py);
 *  - BuildZip: an archive put together field by field, for entries no tool
 *    writes (names that climb out, bad CRCs, odd methods, odd dates);
 *  - UnzipReference: what Info-ZIP `unzip` makes of an archive, to compare
 *    the program's output with.
 *
 * Every tool runs with TZ=UTC, as the host platform's local time is UTC.
 */
#ifndef TESTS_SUPPORT_ZIP_TOOLS_H
#define TESTS_SUPPORT_ZIP_TOOLS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ziptest {

/* A file of a source tree or of an extracted tree; a name ending in '/' is
 * a folder.  dosDate/dosTime: its modification time as DOS date and time. */
struct TreeFile {
    std::string data;
    uint16_t dosDate = 0, dosTime = 0;
    bool folder = false;
};
using Tree = std::map<std::string, TreeFile>;

uint16_t DosDate(int year, int month, int day);
uint16_t DosTime(int hour, int minute, int second);

/* A fresh host folder (outside the emulation's root), removed at exit. */
std::string TempDir();
/* Runs a shell command; returns its exit status. */
int Shell(const std::string &command);
std::string ReadHostFile(const std::string &path);

/* Writes `files` under a temporary folder with their times, runs
 * `zip <options> -r archive.zip .` there and returns the archive.  An
 * archive comment is added with -z when `comment` is not empty. */
std::string InfoZip(const Tree &files, const std::string &options, const std::string &comment = "");

/* Python's zipfile: entries with method 0 or 8 and their DOS times. */
struct PyEntry {
    std::string name;
    std::string data;
    int method = 8;
    int year = 2003, month = 4, day = 5, hour = 6, minute = 7, second = 8;
};
std::string PythonZip(const std::vector<PyEntry> &entries, const std::string &comment = "");

std::string WithDataDescriptors(const std::string &zip);

/* What `unzip -o` makes of the archive (file and folder names relative to
 * the target, with '/'; times of files only). */
Tree UnzipReference(const std::string &zip, const std::string &password = "");

/* Field-by-field archives: the one hand-made Zip writer of the tests, with
 * a knob for each field a test needs to choose or damage. */
struct Entry {
    std::string name;
    std::string data;    /* the uncompressed data */
    uint16_t method = 0; /* 0 stored, 8 deflated (by zlib), others stored as given */
    uint16_t flags = 0;
    uint16_t date = 0x3A21, time = 0x6000; /* 2009-01-01 12:00:00 */
    bool badCrc = false;                   /* store a CRC that does not fit */
    bool descriptor = false;               /* flag bit 3 and a 16-byte descriptor after the data */
    int64_t compressedSize = -1;           /* override of the local header's compressed size */
    int64_t uncompressedSize = -1;
    std::string rawData;  /* when not empty: the stored bytes as given */
    std::string password; /* when not empty: traditional encryption, fixed header bytes */
    int level = 6;        /* zlib's level for method 8 */
    /* Damage and odd forms a writer may produce: */
    bool descriptorSigned = true; /* false: the 12-byte descriptor without its signature */
    bool zerosInLocal = false;    /* CRC and sizes 0 in the local header, as a streaming writer leaves them */
    std::string localName;        /* when not empty: the local header's name, unlike the central one */
    std::string localExtra, centralExtra;
};
std::string BuildZip(const std::vector<Entry> &entries, const std::string &comment = "");
uint32_t Crc32(const std::string &data);
std::string RawDeflate(const std::string &data, int level = 6);

}  // namespace ziptest

#endif
