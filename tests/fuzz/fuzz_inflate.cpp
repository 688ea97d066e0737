/*
 * fuzz_inflate.cpp -- the decoder on arbitrary bytes, in memory-target mode
 * with a bounded output block: whatever the bytes, it must end with a result
 * (or the fatal exit for output that does not fit), inside its buffers, with
 * its tables freed.
 */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/host_control.h"
#include "base/fatal.h"
#include "extract/input_reader.h"
#include "extract/output_stage.h"
#include "inflate/inflate.h"

/* Two windows and a half: enough for every path through the window (a
 * flush, a match whose source wraps round the window's end, the fatal exit
 * for output that does not fit), while an input that unpacks to very much
 * stops early; at 256 KiB such inputs took most of the run's time. */
static const size_t kOutputLimit = 80 * 1024;

static int __attribute__((noinline)) ArmedInflate(void) {
    if (ArmRecoveryPoint() != 0) return -1;
    return InflateStream();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<uint8_t> window(WINDOW_BUFFER_SIZE);
    static std::vector<uint8_t> inputBuffer(INPUT_BUFFER_SIZE);
    static std::vector<uint8_t> chunk(CHUNK_BUFFER_SIZE);
    static std::vector<uint8_t> output(kOutputLimit);
    static bool ready = false;
    if (!ready) {
        host::Reset();
        host::SetDefaultAnswer(IDOK);
        ready = true;
    }

    inflateState.window = window.data();
    reader.inputBuffer = inputBuffer.data();
    stage.chunk = chunk.data();
    sfx.archiveFile = 0;
    sfx.localHeader.remaining = 0;
    reader.inputCursor = data; /* libFuzzer's copy ends exactly at data + size */
    reader.inputAvail = (LONG)size;
    stage.chunkUsed = 0;
    stage.writePointer = output.data();
    stage.memoryEnd = output.data() + output.size();
    stage.memoryTarget = 1;

    int live = host::LiveAllocations();
    int result = ArmedInflate();
    if (result > 2) __builtin_trap();
    if (result >= 0 && host::LiveAllocations() != live) __builtin_trap(); /* a block's tables were not freed */
    ReleaseInflateTables();
    if (host::LiveAllocations() != live) __builtin_trap();

    /* the fatal exit's box and the events would otherwise pile up */
    host::ClearBoxes();
    host::ClearEvents();
    stage.memoryTarget = 0;
    stage.memoryEnd = 0;
    reader.inputCursor = 0;
    reader.inputAvail = 0;
    return 0;
}
