// Scaled reader: a picture scaled down by a three-lobe Lanczos filter, row by row as its source gives rows.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "picture/lanczos_weights.h"
#include "picture/picture_reader.h"
#include "picture/scaler_kernels.h"
#include "workers/sync.h"
#include "workers/worker_group.h"

namespace ruvelo {

// Each source row is flattened over the transparency background (so that
// no dark fringe creeps in from clear pixels), filtered across into a ring
// of the few rows the next output rows need, and each output row is
// filtered down from that ring. The arithmetic after the weights is in
// integers, so every build and every number of threads gives the same bytes.
// Every source row is read, once, in order, on the thread calling ReadRow.
//
// On one thread, memory is one source row and the vertical filter's taps
// (about 6 x the reduction) rows of the output's width; the picture is never
// held whole. On more, the source rows are kept in a ring as they are read,
// and bands of output rows are filtered on the other threads, each from its
// own rows of that ring, a few bands ahead of the caller: the decoder on the
// calling thread is then what sets the pace. Pictures too wide for a few
// bands in a few MiB are scaled on one thread. Header(): the output's sides,
// the source's bits per pixel, orientation 1; 3 bytes a pixel.
class ScaledReader final : public PictureReader {
public:
    // Preconditions: 1 <= width, height <= 2^18; the source's sides within
    // 1..2^18. `threads` 0: as many as the machine has.
    ScaledReader(std::unique_ptr<PictureReader> source, int width, int height, int threads = 1);
    ~ScaledReader() override;

    bool ReadRow(std::uint8_t* pixels) override;
    const std::uint8_t* NextRow(std::uint8_t* scratch) override;

private:
    // Source rows filtered across, 6 fraction bits: values in [-2^15, 2^15),
    // a ring of the vertical filter's taps, and the rows of one output row's taps in it.
    struct Filter {
        std::vector<std::int16_t> ring;
        std::vector<const std::int16_t*> taps;
        int rowsFiltered = 0;  // source rows below this are in the ring, or behind it
    };

    void Start();
    bool StartBands();
    // Source row `row`, flattened to 3 bytes a pixel, into `into` (room for a 4-byte row).
    bool ReadSourceRow(std::uint8_t* into);
    // Output row y into `out`, filtering across the source rows it needs
    // that `filter` has not yet, each given by `sourceRow`.
    template <typename SourceRow>
    bool FilterRow(Filter& filter, int y, std::uint8_t* out, SourceRow&& sourceRow);
    void SizeFilter(Filter& filter) const;
    // The bytes of a source row once flattened: 3 a pixel.
    std::size_t SourceRowBytes() const { return 3 * std::size_t(source_->Header().width); }

    // Bands of output rows on several threads.
    int BandOf(int y) const { return y / bandRows_; }
    int LastSourceRowOf(int band) const;
    // The next output row, in its band's slot; null when the source fails.
    const std::uint8_t* RowFromBands();
    void FilterBands(Filter& filter);
    // Under the lock: whether a worker may filter `band` now.
    bool BandReady(int band) const;
    void OfferNextBand();
    void StopBands();
    std::uint8_t* RingRow(int row) { return sourceRing_.data() + sourceRowBytes_ * std::size_t(row % ringRows_); }

    std::unique_ptr<PictureReader> source_;
    int threads_;
    FilterAxis columns_;
    FilterAxis rows_;
    ScalerKernels kernels_{};
    bool started_ = false;
    bool banded_ = false;  // filtered in bands on several threads
    int nextRow_ = 0;
    // One thread: the source row being filtered, and the one filter.
    std::vector<std::uint8_t> sourceRow_;
    Filter filter_;
    // Several threads: source rows as read, bands of output rows, a filter for each worker.
    std::size_t sourceRowBytes_ = 0;
    int ringRows_ = 0;
    std::vector<std::uint8_t> sourceRing_;
    int bandRows_ = 0;
    int bands_ = 0;
    int slots_ = 0;
    std::vector<std::uint8_t> bandPixels_;  // slots_ bands of output rows
    std::vector<Filter> workerFilters_;
    Mutex mutex_;
    ConditionVariable bandReady_;  // a band may be taken (or stop)
    ConditionVariable bandDone_;   // a band is filtered
    int rowsRead_ = 0;                   // source rows in the ring
    int nextBand_ = 0;                   // taken by a worker
    int offered_ = 0;                    // bands a worker was woken for
    int consumed_ = 0;                   // bands before this are handed out, their slots free
    std::vector<char> done_;             // by band
    bool stop_ = false;
    WorkerGroup workers_;
};

}  // namespace ruvelo
