/* inflate_harness.cpp -- see inflate_harness.h. */
#include "support/inflate_harness.h"

#include <algorithm>
#include <memory>
#include <zlib.h>

#include "platform/host/host_control.h"
#include "base/fatal.h"
#include "extract/input_reader.h"
#include "inflate/inflate.h"
#include "support/run_armed.h"

namespace inflate_test {

/* The window and the input reader's buffer, as start-up allocates them (kept
 * out of the emulated heap, so that allocation counts see only the
 * decoder's). */
static std::vector<uint8_t> windowStorage(WINDOW_BUFFER_SIZE);
static std::vector<uint8_t> inputStorage(INPUT_BUFFER_SIZE);

/* The run in progress: where the flush writes, and what it counts. */
static uint8_t *outputAt;
static uint8_t *outputEnd;
static InflateOutcome *running;

static void HarnessFlush(const BYTE *from, WORD count) {
    running->flushes.push_back(count);
    if (count > (size_t)(outputEnd - outputAt)) FatalHeaderCorrupt();
    std::copy(from, from + count, outputAt);
    outputAt += count;
}

static LONG HarnessFill(const BYTE **next) {
    running->fills++;
    return NextEntryPiece(next);
}

InflateOutcome RunInflate(const std::vector<uint8_t> &input, const InflateOptions &options) {
    InflateOutcome outcome;
    /* A fresh host once; after that only what a run changes is set again
     * (a reset costs a new folder tree, too slow for thousands of runs). */
    static bool hostReady = false;
    if (!hostReady) {
        host::Reset();
        host::SetDefaultAnswer(IDOK);
        hostReady = true;
    }
    host::FailAllocation(options.failAllocation);
    size_t boxesBefore = host::Boxes().size();
    int liveBefore = host::LiveAllocations();

    inflateState.window = windowStorage.data();
    if (options.freshWindow) std::fill(windowStorage.begin(), windowStorage.end(), 0);
    reader.inputBuffer = inputStorage.data();

    size_t memoryBytes = std::min(options.memoryBytes, input.size());
    /* An exact-size copy, so that the sanitizers catch any read past it. */
    std::unique_ptr<uint8_t[]> memoryPart(new uint8_t[memoryBytes ? memoryBytes : 1]);
    std::copy(input.begin(), input.begin() + (long)memoryBytes, memoryPart.get());
    sfx.archiveFile = 0;
    sfx.localHeader.remaining = 0;
    inflateState.fill = 0;
    if (memoryBytes < input.size()) {
        /* The whole stream goes to the file once; a run reads it from the
         * split point on. */
        static std::vector<uint8_t> written;
        static bool fileReady = false;
        if (!fileReady || written != input) {
            host::WriteFile("C:\\INFLATE.IN", std::string(input.begin(), input.end()));
            written = input;
            fileReady = true;
        }
        sfx.archiveFile = _lopen("C:\\INFLATE.IN", OF_READ);
        _llseek(sfx.archiveFile, (LONG)memoryBytes, FILE_BEGIN);
        sfx.localHeader.remaining = (DWORD)(input.size() - memoryBytes);
        inflateState.fill = HarnessFill;
    }
    inflateState.next = memoryPart.get();
    inflateState.avail = (LONG)memoryBytes;

    std::unique_ptr<uint8_t[]> block(new uint8_t[options.outputLimit ? options.outputLimit : 1]);
    outputAt = block.get();
    outputEnd = block.get() + options.outputLimit;
    running = &outcome;
    inflateState.flush = HarnessFlush;

    outcome.result = -1;
    outcome.fatal = sfxtest::RunArmed([&] { outcome.result = InflateStream(&inflateState); }) != 0;
    outcome.liveAfterExit = host::LiveAllocations() - liveBefore;
    ReleaseInflateTables();
    outcome.liveAfterRelease = host::LiveAllocations() - liveBefore;
    host::FailAllocation(0);
    if (outcome.fatal && host::Boxes().size() > boxesBefore) outcome.fatalText = host::Boxes().back().text;
    outcome.output.assign(block.get(), outputAt);

    running = 0;
    if (sfx.archiveFile) {
        _lclose(sfx.archiveFile);
        sfx.archiveFile = 0;
    }
    inflateState.next = 0;
    inflateState.avail = 0;
    return outcome;
}

bool ZlibInflateRaw(const std::vector<uint8_t> &input, std::vector<uint8_t> *output) {
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    output->clear();
    z.next_in = const_cast<Bytef *>(input.data());
    z.avail_in = (uInt)input.size();
    uint8_t piece[65536];
    int status;
    do {
        z.next_out = piece;
        z.avail_out = sizeof(piece);
        status = inflate(&z, Z_NO_FLUSH);
        output->insert(output->end(), piece, piece + (sizeof(piece) - z.avail_out));
    } while (status == Z_OK);
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

std::vector<uint8_t> ZlibDeflateRaw(const std::vector<uint8_t> &input, int level, int strategy) {
    z_stream z = {};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    std::vector<uint8_t> out(deflateBound(&z, (uLong)input.size()) + 16);
    z.next_in = const_cast<Bytef *>(input.data());
    z.avail_in = (uInt)input.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace inflate_test
