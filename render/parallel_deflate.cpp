#include "render/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/processors.h"

namespace glyphcast {
namespace {

// deflate's window: a block primed with this much of the data before it finds every match
// a single stream would have found at its start.
constexpr size_t kDictionaryBytes = 32768;
// How long the calling thread waits for the next block before it reports progress again.
constexpr auto kProgressWait = std::chrono::milliseconds(4);
// Finished blocks waiting for the sink, per worker: bounds the memory when the sink is slow.
constexpr int32_t kBlocksAheadPerWorker = 3;

// CMF 0x78: deflate with a 32 KiB window. FLG 0xDA: level field 3 (maximum compression), no
// preset dictionary, and check bits making the pair a multiple of 31.
constexpr uint8_t kZlibHeader[2] = {0x78, 0xDA};

// zlib's level 9 match settings: reduce the search at 32, no lazy cut-off, stop at the longest
// match deflate has.
constexpr int kLevel9Good = 32;
constexpr int kLevel9Lazy = 258;
constexpr int kLevel9Nice = 258;

struct BlockResult {
    std::vector<uint8_t> data;
    uLong adler = 1;
    size_t rawBytes = 0;
    bool done = false;
};

// One worker's zlib state and buffers, reused from block to block.
class BlockCompressor {
  public:
    BlockCompressor() = default;
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;
    ~BlockCompressor() {
        if (ready_) deflateEnd(&stream_);
    }

    // Compresses rows [first, first + count) into result; the last block finishes the stream.
    Outcome Compress(int32_t first, int32_t count, bool last, size_t rowBytes,
                     const RowMaker& makeRows, int maxChain, BlockResult& result) {
        if (!ready_) {
            // Raw deflate: the zlib header and checksum are written once, around all blocks.
            if (deflateInit2(&stream_, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                return Outcome::Failure("the PNG compressor could not start");
            }
            ready_ = true;
        } else if (deflateReset(&stream_) != Z_OK) {
            return Outcome::Failure("the PNG compressor failed");
        }
        // Level 9's match lengths with a shorter chain; a reset restores the level's own
        // values, so this comes after it every time.
        if (deflateTune(&stream_, kLevel9Good, kLevel9Lazy, kLevel9Nice, maxChain) != Z_OK) {
            return Outcome::Failure("the PNG compressor failed");
        }
        const int32_t primingRows = std::min<int32_t>(
            first, static_cast<int32_t>((kDictionaryBytes + rowBytes - 1) / rowBytes));
        const size_t primingBytes = static_cast<size_t>(primingRows) * rowBytes;
        const size_t blockBytes = static_cast<size_t>(count) * rowBytes;
        try {
            input_.resize(primingBytes + blockBytes);
        } catch (const std::bad_alloc&) {
            return Outcome::Failure("out of memory");
        }
        makeRows(first - primingRows, primingRows + count, input_.data());
        if (primingBytes > 0) {
            const size_t dictionary = std::min(primingBytes, kDictionaryBytes);
            if (deflateSetDictionary(&stream_, input_.data() + primingBytes - dictionary,
                                     static_cast<uInt>(dictionary)) != Z_OK) {
                return Outcome::Failure("the PNG compressor failed");
            }
        }
        const uint8_t* block = input_.data() + primingBytes;
        result.rawBytes = blockBytes;
        result.adler = adler32_z(adler32_z(0, nullptr, 0), block, blockBytes);
        try {
            // Room for the worst case plus the empty stored block that ends the block.
            result.data.resize(deflateBound(&stream_, blockBytes) + 16);
        } catch (const std::bad_alloc&) {
            return Outcome::Failure("out of memory");
        }
        stream_.next_in = const_cast<Bytef*>(block);
        stream_.avail_in = static_cast<uInt>(blockBytes);
        stream_.next_out = result.data.data();
        stream_.avail_out = static_cast<uInt>(result.data.size());
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        const int status = deflate(&stream_, flush);
        const bool complete =
            last ? status == Z_STREAM_END
                 : status == Z_OK && stream_.avail_in == 0 && stream_.avail_out > 0;
        if (!complete) return Outcome::Failure("the PNG compressor failed");
        result.data.resize(result.data.size() - stream_.avail_out);
        return Outcome::Success();
    }

  private:
    z_stream stream_{};
    bool ready_ = false;
    std::vector<uint8_t> input_;
};

// The blocks, the workers that compress them and the order in which the caller takes them.
class BlockQueue {
  public:
    BlockQueue(int32_t rows, size_t rowBytes, const RowMaker& makeRows,
               const DeflateSettings& settings)
        : rows_(rows),
          rowBytes_(rowBytes),
          makeRows_(makeRows),
          maxChain_(settings.maxChain),
          rowsPerBlock_(static_cast<int32_t>(
              std::clamp<size_t>(settings.blockBytes / rowBytes, 1, static_cast<size_t>(rows)))),
          blocks_((rows + rowsPerBlock_ - 1) / rowsPerBlock_),
          results_(static_cast<size_t>(blocks_)) {}

    ~BlockQueue() { StopWorkers(); }

    int32_t blocks() const { return blocks_; }
    int32_t RowsBefore(int32_t block) const { return std::min(rows_, block * rowsPerBlock_); }

    // Starts up to `wanted` workers; answers how many run. Too few threads is no failure:
    // whatever no worker takes, the caller compresses itself.
    int StartWorkers(int wanted) {
        aheadLimit_ = kBlocksAheadPerWorker * std::max(1, wanted);
        for (int i = 0; i < wanted; ++i) {
            try {
                workers_.emplace_back([this] { WorkerLoop(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return static_cast<int>(workers_.size());
    }

    // Waits up to kProgressWait for block `index`; true with its result moved out when it
    // is there. With no workers it compresses the block here.
    bool Take(int32_t index, BlockResult& out, Outcome& failure) {
        if (workers_.empty()) {
            failure = CompressBlock(inlineCompressor_, index, out);
            return failure.ok();
        }
        std::unique_lock lock(mutex_);
        BlockResult& result = results_[static_cast<size_t>(index)];
        blockDone_.wait_for(lock, kProgressWait, [&] { return result.done || !failure_.ok(); });
        if (!failure_.ok()) {
            failure = failure_;
            return false;
        }
        if (!result.done) return false;
        out = std::move(result);
        result = BlockResult{};
        taken_ = index + 1;
        lock.unlock();
        workWanted_.notify_all();
        return true;
    }

    void StopWorkers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workWanted_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

  private:
    Outcome CompressBlock(BlockCompressor& compressor, int32_t index, BlockResult& result) {
        const int32_t first = index * rowsPerBlock_;
        const int32_t count = std::min(rowsPerBlock_, rows_ - first);
        return compressor.Compress(first, count, index + 1 == blocks_, rowBytes_, makeRows_,
                                   maxChain_, result);
    }

    void WorkerLoop() {
        BlockCompressor compressor;
        for (;;) {
            int32_t index = 0;
            {
                std::unique_lock lock(mutex_);
                workWanted_.wait(lock, [&] {
                    return stopping_ || !failure_.ok() || next_ >= blocks_ ||
                           next_ < taken_ + aheadLimit_;
                });
                if (stopping_ || !failure_.ok() || next_ >= blocks_) return;
                index = next_++;
            }
            BlockResult result;
            const Outcome made = CompressBlock(compressor, index, result);
            {
                std::lock_guard lock(mutex_);
                if (!made) {
                    if (failure_.ok()) failure_ = made;
                } else {
                    result.done = true;
                    results_[static_cast<size_t>(index)] = std::move(result);
                }
            }
            blockDone_.notify_all();
            if (!made) workWanted_.notify_all();
        }
    }

    const int32_t rows_;
    const size_t rowBytes_;
    const RowMaker& makeRows_;
    const int maxChain_;
    const int32_t rowsPerBlock_;
    const int32_t blocks_;

    std::mutex mutex_;
    std::condition_variable workWanted_;
    std::condition_variable blockDone_;
    std::vector<BlockResult> results_;
    int32_t next_ = 0;
    int32_t taken_ = 0;
    int32_t aheadLimit_ = kBlocksAheadPerWorker;
    bool stopping_ = false;
    Outcome failure_ = Outcome::Success();
    std::vector<std::thread> workers_;
    BlockCompressor inlineCompressor_;
};

uint8_t ByteOf(uLong value, int shift) {
    return static_cast<uint8_t>((value >> shift) & 0xFF);
}

}  // namespace

Outcome DeflateRowsInBlocks(int32_t rows, size_t rowBytes, const RowMaker& makeRows,
                            const StreamSink& sink, const RowsWritten& progress,
                            const DeflateSettings& settings) {
    if (rows <= 0 || rowBytes == 0) return Outcome::Failure("there are no rows to compress");
    Outcome written = sink(kZlibHeader, sizeof kZlibHeader);
    if (!written) return written;

    BlockQueue queue(rows, rowBytes, makeRows, settings);
    const int cores = UsableProcessors();
    const int wanted = std::min(settings.threads > 0 ? settings.threads : cores, queue.blocks());
    queue.StartWorkers(wanted);

    uLong adler = adler32_z(0, nullptr, 0);
    BlockResult block;
    for (int32_t index = 0; index < queue.blocks();) {
        Outcome failure = Outcome::Success();
        if (queue.Take(index, block, failure)) {
            written = sink(block.data.data(), block.data.size());
            if (!written) return written;  // the queue stops its workers as it goes
            adler = adler32_combine(adler, block.adler, static_cast<z_off_t>(block.rawBytes));
            block = BlockResult{};
            ++index;
        } else if (!failure.ok()) {
            return failure;
        }
        progress(queue.RowsBefore(index));
    }
    queue.StopWorkers();
    const uint8_t trailer[4] = {ByteOf(adler, 24), ByteOf(adler, 16), ByteOf(adler, 8),
                                ByteOf(adler, 0)};
    return sink(trailer, sizeof trailer);
}

}  // namespace glyphcast
