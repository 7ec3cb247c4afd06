#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/outcome.h"

namespace glyphcast {

// Makes rows [first, first + count) of the data to compress, rowBytes each, at out. Called
// from several threads at once, so it may only read what it shares.
using RowMaker = std::function<void(int32_t first, int32_t count, uint8_t* out)>;
// Takes the next piece of the zlib stream, in order; a failure stops the compression.
using StreamSink = std::function<Outcome(const uint8_t* data, size_t size)>;
// Told, on the calling thread and at least every few milliseconds, how many rows are in the
// stream so far.
using RowsWritten = std::function<void(int32_t rows)>;

struct DeflateSettings {
    size_t blockBytes = size_t{1} << 20;  // rows are compressed in blocks of about this size
    int threads = 0;                      // 0: one per core
    // zlib's level 9 (lazy matching at full lengths) with its hash chains cut from 4096 to 512
    // links: on glyph pictures the long chains cost most of the time and save a few percent.
    int maxChain = 512;
};

// Compresses `rows` rows into one zlib stream (header, deflate data, Adler-32), using every
// core: blocks of whole rows are compressed independently, each primed with the 32 KiB of
// data before it as its dictionary so that matches reach back across the block's start, and
// every block but the last ends on a byte boundary with an empty stored block, so that the
// blocks' data simply follow one another. The header's level field says maximum compression.
// The calling thread only hands the finished blocks to the sink in order and reports progress.
Outcome DeflateRowsInBlocks(int32_t rows, size_t rowBytes, const RowMaker& makeRows,
                            const StreamSink& sink, const RowsWritten& progress,
                            const DeflateSettings& settings = {});

}  // namespace glyphcast
