/*
 * host_fixture.h -- a fresh program state over the host platform for tests
 * of the extraction engine.
 *
 * Each test gets a new temporary root with drive C, the CRC table, record
 * signatures, work buffers and window, the unpacked string table, the text
 * blocks, a main window and the two cursors.  InstallProgram writes a
 * "program file" (stub bytes followed by an archive) to C:\SFX\SETUP.EXE,
 * points sfx.selfPath and SfxConfig at it and opens it as archiveFile;
 * unzipFolder is C:\OUT.
 */
#ifndef TESTS_SUPPORT_HOST_FIXTURE_H
#define TESTS_SUPPORT_HOST_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_control.h"

namespace sfxtest {

extern const char kSelfPath[];    /* C:\SFX\SETUP.EXE */
extern const char kUnzipFolder[]; /* C:\OUT */

/* Sets up the program state described above (also usable outside a fixture,
 * e.g. by the fuzz target). */
void SetUpProgramState();
/* Releases what SetUpProgramState took. */
void TearDownProgramState();
/* Writes the program file, sets archiveStart and totalSize (the sum of the
 * central directory's uncompressed sizes, 0 when there is none) and opens
 * the file as archiveFile. */
void InstallProgram(const std::string &archive, size_t stubBytes = 512);
/* Gives the program the record values of a built file (its 58 bytes at
 * record), as the loaded program would see them. */
void InstallConfig(const uint8_t *record);
/* The string-table entry formatted with wsprintfA, as the program does. */
std::string Format(int id, const char *text);
std::string Format(int id, int number);

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override { SetUpProgramState(); }
    void TearDown() override { TearDownProgramState(); }

    /* RunExtraction with the counters reset as the main dialog resets them. */
    int Run();
    /* Texts of the boxes shown so far. */
    std::vector<std::string> BoxTexts() const;
    /* Relative names of everything under the root ("C/OUT/a.txt", ...). */
    std::vector<std::string> RootTree() const { return host::ListTree(); }
    /* Everything under C:\OUT, relative to it. */
    std::vector<std::string> OutTree() const;
};

}  // namespace sfxtest

#endif
