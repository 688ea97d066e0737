/*
 * program_buffers.h -- the decoder window, the input buffer, the output
 * chunk and the block the archive is read through, sized as the program allocates them, owned by a test and handed to
 * the engine's records; the run with the recovery point armed; and the
 * fixture every dialog test starts from.
 */
#ifndef TESTS_SUPPORT_PROGRAM_BUFFERS_H
#define TESTS_SUPPORT_PROGRAM_BUFFERS_H

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/crc32.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "extract/record_signatures.h"
#include "inflate/inflate.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/fatal.h"
#include "base/sfx_state.h"
#include "base/sfx_config.h"
#include "support/run_armed.h"

namespace sfxtest {

struct ProgramBuffers {
    std::vector<BYTE> window, input, chunk, block;

    /* Fresh zero-filled buffers, installed in inflateState, reader, stage and sfx. */
    void Install() {
        window.assign(WINDOW_BUFFER_SIZE, 0);
        input.assign(INPUT_BUFFER_SIZE, 0);
        chunk.assign(CHUNK_BUFFER_SIZE, 0);
        inflateState.window = window.data();
        reader.inputBuffer = input.data();
        stage.chunk = chunk.data();
        block.assign(ARCHIVE_BLOCK_SIZE, 0);
        sfx.archiveBlock.bytes = block.data();
        ForgetArchiveBlock();
    }
};

/* The program file a dialog test runs as. */
const char kProgramPath[] = "C:\\SFX\\SETUP.EXE";

/* The program as a dialog test finds it: the emulated platform fresh, the
 * work buffers installed, the resources unpacked (a failed allocation there
 * raises), the title and message buffers, the CRC table and record
 * signatures, the program at kProgramPath (the archive at its start, its end
 * record in the first 0x100 bytes, no flags), the wait and arrow cursors and
 * the folders C:\SFX and C:\OUT. */
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        host::Reset();
        buffers_.Install();
        RunArmed(UnpackResources);
        ASSERT_NE(resourceStore, nullptr);
        title_.assign(CUSTOM_TITLE_SIZE, 0);
        message_.assign(MESSAGE_BUFFER_SIZE, 0);
        sfx.customTitle = title_.data();
        sfx.messageBuffer = message_.data();
        BuildCrcTable();
        BuildRecordSignatures();
        std::strcpy(sfx.selfPath, kProgramPath);
        sfx.waitCursor = host::WaitCursorHandle();
        sfx.arrowCursor = host::ArrowCursorHandle();
        sfxConfig.flags = 0;
        sfxConfig.archiveStart = 0;
        sfxConfig.endRecordOffset = 0x100;
        sfxConfig.totalSize = 0;
        host::MakeFolders("C:\\SFX");
        host::MakeFolders("C:\\OUT");
    }

    void TearDown() override {
        if (sfx.archiveFile) _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
        sfxConfig.flags = 0;
        sfxConfig.endRecordOffset = 0;
        sfxConfig.totalSize = 0;
    }

    ProgramBuffers buffers_;
    std::vector<char> title_, message_;
};

}  // namespace sfxtest

#endif
