/*
 * program_buffers.h -- the decoder window, the input buffer and the output
 * chunk, sized as the program allocates them, owned by a test and handed to
 * the engine's records.
 */
#ifndef TESTS_SUPPORT_PROGRAM_BUFFERS_H
#define TESTS_SUPPORT_PROGRAM_BUFFERS_H

#include <vector>

#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"

namespace sfxtest {

struct ProgramBuffers {
    std::vector<BYTE> window, input, chunk;

    /* Fresh zero-filled buffers, installed in inflateState, reader and stage. */
    void Install()
    {
        window.assign(WINDOW_BUFFER_SIZE, 0);
        input.assign(INPUT_BUFFER_SIZE, 0);
        chunk.assign(CHUNK_BUFFER_SIZE, 0);
        inflateState.window = window.data();
        reader.inputBuffer = input.data();
        stage.chunk = chunk.data();
    }
};

} // namespace sfxtest

#endif
