#include "image/png_fast_rows.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace glyphcast {

namespace {

constexpr size_t kRowsPerBatch = 16;
constexpr size_t kBatches = 8;
constexpr size_t kReadPiece = size_t{64} << 10;

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Batches of filtered rows passed from the inflating thread to the filtering one through a
// ring: the inflater fills a batch, the filterer empties it, each waiting for the other only
// when the ring is full or empty.
class RowRing {
  public:
    RowRing(size_t row_bytes)
        : row_bytes_(row_bytes), data_(kBatches * kRowsPerBatch * row_bytes) {}

    uint8_t* Batch(size_t index) {
        return data_.data() + (index % kBatches) * kRowsPerBatch * row_bytes_;
    }

    // The producer's side: waits for a free batch; false when the consumer has stopped.
    bool WaitFree(size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || index < consumed_ + kBatches; });
        return !stopped_;
    }
    void Publish(size_t rows_done) {
        {
            std::lock_guard lock(mutex_);
            produced_rows_ = rows_done;
        }
        changed_.notify_all();
    }
    void Finish(bool clean) {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            clean_ = clean;
        }
        changed_.notify_all();
    }

    // The consumer's side: waits until row `row` is there or the producer finished. Returns
    // the rows available.
    size_t WaitRows(size_t row) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ || produced_rows_ > row; });
        return produced_rows_;
    }
    void Consumed(size_t batches) {
        {
            std::lock_guard lock(mutex_);
            consumed_ = batches;
        }
        changed_.notify_all();
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    bool FinishedClean() {
        std::lock_guard lock(mutex_);
        return finished_ && clean_;
    }

  private:
    size_t row_bytes_;
    std::vector<uint8_t> data_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t produced_rows_ = 0;
    size_t consumed_ = 0;  // batches
    bool finished_ = false;
    bool clean_ = false;
    bool stopped_ = false;
};

// Reads the IDAT chunks from the stream, checking each checksum, and inflates them into the
// ring's rows. True when the zlib stream ended exactly with the last row and every checksum
// was right.
class Inflater {
  public:
    Inflater(ByteStream& stream, uint32_t first_length, size_t row_bytes, size_t rows,
             RowRing& ring)
        : stream_(stream),
          chunk_left_(first_length),
          row_bytes_(row_bytes),
          rows_(rows),
          ring_(ring) {
        crc_ = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    }

    bool Run() {
        z_stream z{};
        // Window size 0: the one the stream's header declares, as libpng uses it.
        if (inflateInit2(&z, 0) != Z_OK) return false;
        const bool clean = InflateAll(z);
        inflateEnd(&z);
        return clean;
    }

  private:
    // Moves on to the next piece of IDAT data; false at anything but more image data.
    bool NextInput(z_stream& z) {
        while (chunk_left_ == 0) {
            uint8_t trailer[12];
            // The finished chunk's checksum, then the next chunk's length and type.
            if (!stream_.ReadExactly(trailer, 12)) return false;
            if (BigEndian32(trailer) != crc_) return false;
            if (std::memcmp(trailer + 8, "IDAT", 4) != 0) return false;
            chunk_left_ = BigEndian32(trailer + 4);
            if (chunk_left_ > 0x7FFFFFFFu) return false;
            crc_ = crc32(0, trailer + 8, 4);
        }
        const Bytes piece = stream_.Next(std::min<size_t>(chunk_left_, kReadPiece));
        if (piece.empty()) return false;
        chunk_left_ -= static_cast<uint32_t>(piece.size());
        crc_ = crc32(crc_, piece.data(), static_cast<uInt>(piece.size()));
        z.next_in = const_cast<Bytef*>(piece.data());
        z.avail_in = static_cast<uInt>(piece.size());
        return true;
    }

    bool InflateAll(z_stream& z) {
        size_t row = 0;
        bool ended = false;
        while (row < rows_) {
            const size_t batch = row / kRowsPerBatch;
            if (!ring_.WaitFree(batch)) return false;
            const size_t batch_rows = std::min(kRowsPerBatch, rows_ - row);
            z.next_out = ring_.Batch(batch);
            z.avail_out = static_cast<uInt>(batch_rows * row_bytes_);
            while (z.avail_out > 0) {
                if (ended) return false;  // the stream ended before the last row
                if (z.avail_in == 0 && !NextInput(z)) return false;
                const int status = inflate(&z, Z_NO_FLUSH);
                if (status == Z_STREAM_END) {
                    ended = true;
                } else if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in == 0)) {
                    return false;
                }
            }
            row += batch_rows;
            ring_.Publish(row);
        }
        // Every row is there; the stream must end now (its checksum checked by zlib), with
        // no byte to spare.
        uint8_t spare = 0;
        while (!ended) {
            if (z.avail_in == 0 && !NextInput(z)) return false;
            z.next_out = &spare;
            z.avail_out = 1;
            const int status = inflate(&z, Z_NO_FLUSH);
            if (z.avail_out == 0) return false;
            if (status == Z_STREAM_END) {
                ended = true;
            } else if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in == 0)) {
                return false;
            }
        }
        if (z.avail_in != 0 || chunk_left_ != 0) return false;
        uint8_t crc[4];
        return stream_.ReadExactly(crc, 4) && BigEndian32(crc) == crc_;
    }

    ByteStream& stream_;
    uint32_t chunk_left_;
    uint32_t crc_ = 0;
    size_t row_bytes_;
    size_t rows_;
    RowRing& ring_;
};

int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Reverses one row's filter in place; `previous` is the row above, already reversed (zeros
// for the first row). False for a filter type PNG does not define.
template <int kBpp>
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t bytes) {
    switch (filter) {
        case 0:
            return true;
        case 1:
            for (size_t i = kBpp; i < bytes; ++i)
                row[i] = static_cast<uint8_t>(row[i] + row[i - kBpp]);
            return true;
        case 2:
            for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
            return true;
        case 3:
            for (size_t i = 0; i < kBpp; ++i)
                row[i] = static_cast<uint8_t>(row[i] + previous[i] / 2);
            for (size_t i = kBpp; i < bytes; ++i) {
                row[i] = static_cast<uint8_t>(row[i] + (row[i - kBpp] + previous[i]) / 2);
            }
            return true;
        case 4:
            for (size_t i = 0; i < kBpp; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
            for (size_t i = kBpp; i < bytes; ++i) {
                row[i] = static_cast<uint8_t>(
                    row[i] + Paeth(row[i - kBpp], previous[i], previous[i - kBpp]));
            }
            return true;
        default:
            return false;
    }
}

template <int kBpp>
bool FilterRows(RowRing& ring, const PngFastLayout& layout, RowSink& sink) {
    const size_t bytes = size_t{layout.width} * kBpp;
    std::vector<uint8_t> current(bytes);
    std::vector<uint8_t> previous(bytes, 0);
    std::vector<Colour> colours(layout.width);
    size_t available = 0;
    for (size_t y = 0; y < layout.height; ++y) {
        if (y >= available) {
            available = ring.WaitRows(y);
            if (y >= available) return false;  // the inflater stopped early
        }
        const uint8_t* filtered = ring.Batch(y / kRowsPerBatch) + (y % kRowsPerBatch) * (bytes + 1);
        std::memcpy(current.data(), filtered + 1, bytes);
        if (!Unfilter<kBpp>(filtered[0], current.data(), previous.data(), bytes)) return false;
        if ((y + 1) % kRowsPerBatch == 0) ring.Consumed((y + 1) / kRowsPerBatch);
        const uint8_t* p = current.data();
        for (uint32_t x = 0; x < layout.width; ++x, p += kBpp) {
            const uint32_t top = kBpp == 4 ? static_cast<uint32_t>(255 - p[3]) << 24 : 0;
            colours[x] = MakeColour(p[0], p[1], p[2]) | top;
        }
        sink.PutRow(static_cast<int>(y), colours.data());
        current.swap(previous);
    }
    return true;
}

}  // namespace

bool DecodePngRowsFast(ByteStream& stream, uint32_t first_idat_length, const PngFastLayout& layout,
                       RowSink& sink) {
    if (layout.width == 0 || layout.height == 0) return false;
    const int bpp = layout.alpha ? 4 : 3;
    const size_t row_bytes = size_t{layout.width} * static_cast<size_t>(bpp) + 1;
    RowRing ring(row_bytes);
    Inflater inflater(stream, first_idat_length, row_bytes, layout.height, ring);
    bool filtered = false;
    try {
        // The inflater runs until it finishes or the ring stops; the ring stops when this
        // block ends, however it ends, and the thread is joined then.
        const std::jthread worker([&](const std::stop_token& stop) {
            const std::stop_callback stop_ring(stop, [&ring] { ring.Stop(); });
            bool clean = false;
            try {
                clean = inflater.Run();
            } catch (const std::exception&) {
                clean = false;
            }
            ring.Finish(clean);
        });
        try {
            filtered = layout.alpha ? FilterRows<4>(ring, layout, sink)
                                    : FilterRows<3>(ring, layout, sink);
        } catch (const std::exception&) {
            filtered = false;
        }
    } catch (const std::system_error&) {
        return false;  // no second thread to be had
    }
    return filtered && ring.FinishedClean();
}

}  // namespace glyphcast
