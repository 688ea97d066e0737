/*
 * fuzz_inflate.cpp -- the decoder on arbitrary bytes, memory to memory (as
 * the packed resources go) with a bounded output block: whatever the bytes,
 * it must end with one of its results (or the fatal exit for output that
 * does not fit), inside its buffers, with its tables freed.  Where it calls
 * the stream whole and zlib decodes the same bytes to a clean end, both must
 * give the same bytes; where zlib decodes them to a clean end, it must call
 * them whole.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "platform/host/host_control.h"
#include "base/fatal.h"
#include "inflate/inflate.h"

/* Two windows and a half: enough for every path through the window (a
 * flush, a match whose source wraps round the window's end, the fatal exit
 * for output that does not fit), while an input that unpacks to very much
 * stops early; at 256 KiB such inputs took most of the run's time. */
static const size_t kOutputLimit = 80 * 1024;

static int __attribute__((noinline)) ArmedInflate(void) {
    if (ArmRecoveryPoint() != 0) return -1;
    return InflateStream(&inflateState);
}

/* The flush: into the output block, the fatal exit for what does not fit. */
static uint8_t *outputAt;
static uint8_t *outputEnd;
static void FuzzFlush(const BYTE *from, WORD count) {
    if (count > (size_t)(outputEnd - outputAt)) FatalHeaderCorrupt();
    memcpy(outputAt, from, count);
    outputAt += count;
}

/* zlib's raw decoding of the input into `out` (at most its size): the bytes
 * it gave when it reached the stream's end, or -1 (damaged, more output than
 * fits, or input that ends early). */
static long ZlibInflate(const uint8_t *data, size_t size, std::vector<uint8_t> *out) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) __builtin_trap();
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = (uInt)size;
    z.next_out = out->data();
    z.avail_out = (uInt)out->size();
    int status = inflate(&z, Z_FINISH);
    long produced = status == Z_STREAM_END ? (long)z.total_out : -1;
    inflateEnd(&z);
    return produced;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<uint8_t> window(WINDOW_BUFFER_SIZE);
    static std::vector<uint8_t> output(kOutputLimit);
    static bool ready = false;
    if (!ready) {
        host::Reset();
        host::SetDefaultAnswer(IDOK);
        ready = true;
    }

    inflateState.window = window.data();
    inflateState.next = data; /* libFuzzer's copy ends exactly at data + size */
    inflateState.avail = (LONG)size;
    inflateState.fill = 0;
    inflateState.flush = FuzzFlush;
    outputAt = output.data();
    outputEnd = output.data() + output.size();

    int live = host::LiveAllocations();
    int result = ArmedInflate();
    if (result != -1 && result != INFLATE_DONE && result != INFLATE_BAD_DATA && result != INFLATE_BAD_HEADER)
        __builtin_trap();
    if (result >= 0 && host::LiveAllocations() != live) __builtin_trap(); /* a block's tables were not freed */
    ReleaseInflateTables();
    if (host::LiveAllocations() != live) __builtin_trap();

    /* A distance that reaches back before the stream's start takes what the
     * window holds there, where zlib calls the stream damaged: so only
     * streams that both decode whole are compared.  The other way holds
     * whole: a stream zlib decodes to its end within the block (a cut one
     * included, ending a few bits before its last byte) is no damaged data
     * to ours either. */
    static std::vector<uint8_t> theirs(kOutputLimit);
    long produced = result == -1 ? -1 : ZlibInflate(data, size, &theirs);
    if (result == INFLATE_DONE) {
        size_t ours = (size_t)(outputAt - output.data());
        if (produced >= 0 && ((size_t)produced != ours || memcmp(theirs.data(), output.data(), ours) != 0))
            __builtin_trap();
    } else if (produced >= 0) {
        __builtin_trap();
    }

    /* the fatal exit's box and the events would otherwise pile up */
    host::ClearBoxes();
    host::ClearEvents();
    inflateState.next = 0;
    inflateState.avail = 0;
    return 0;
}
