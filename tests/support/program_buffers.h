/*
 * program_buffers.h -- the decoder window, the input buffer and the output
 * chunk, sized as the program allocates them, owned by a test and handed to
 * the engine's records; and the fixture every dialog test starts from.
 */
#ifndef TESTS_SUPPORT_PROGRAM_BUFFERS_H
#define TESTS_SUPPORT_PROGRAM_BUFFERS_H

#include <vector>

#include <gtest/gtest.h>

#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"
#include "platform/host/host_control.h"
#include "resources/resource_store.h"
#include "base/fatal.h"
#include "base/sfx_state.h"

/* Runs `stmt` with the recovery point armed here, as StartUp and
 * RunExtraction arm it; yields the raised code (0 = none). */
#define RAISED(stmt)                                          \
    ([&]() -> int {                                           \
        if (ArmRecoveryPoint() != 0) return sfx.recoveryCode; \
        stmt;                                                 \
        return 0;                                             \
    }())

namespace sfxtest {

struct ProgramBuffers {
    std::vector<BYTE> window, input, chunk;

    /* Fresh zero-filled buffers, installed in inflateState, reader and stage. */
    void Install() {
        window.assign(WINDOW_BUFFER_SIZE, 0);
        input.assign(INPUT_BUFFER_SIZE, 0);
        chunk.assign(CHUNK_BUFFER_SIZE, 0);
        inflateState.window = window.data();
        reader.inputBuffer = input.data();
        stage.chunk = chunk.data();
    }
};

/* The program as a dialog test finds it: the emulated platform fresh, the
 * work buffers installed and the resources unpacked, with the recovery point
 * armed around the unpacking (a failed allocation raises to it). */
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        host::Reset();
        buffers_.Install();
        if (ArmRecoveryPoint() == 0) UnpackResources();
        ASSERT_NE(resourceStore, nullptr);
    }

    ProgramBuffers buffers_;
};

}  // namespace sfxtest

#endif
