#include "picture/scaled_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "picture/stretched_bands.h"
#include "workers/machine_threads.h"

namespace ruvelo {
namespace {

// What the bands in flight may take, with the source rows they are filtered
// from. A band of 32 rows of a 12-megapixel photo scaled to fit takes about
// 0.9 MiB, so seven are in flight.
constexpr std::size_t kBandBytes = 6 << 20;
// Output rows a band, the most that keep at least three bands within
// kBandBytes: longer bands repeat less of the work across their edges (each
// filters across the taps - 1 source rows it shares with the next).
constexpr int kBandRowChoices[] = {32, 16, 8};
// Workers for the bands, at most: a band of 32 rows of a 12-megapixel photo
// takes about 1 ms to filter and its decoder 0.6 ms to read, so two keep
// pace and four leave room; more only crowd the encoder's threads.
constexpr int kMostWorkers = 4;

}  // namespace

ScaledReader::ScaledReader(std::unique_ptr<PictureReader> source, int width, int height, int threads)
    : source_(std::move(source)), threads_(threads) {
    header_.width = width;
    header_.height = height;
    header_.bitsPerPixel = source_->Header().bitsPerPixel;
    header_.orientation = 1;
    bytesPerPixel_ = 3;
}

ScaledReader::~ScaledReader() { StopBands(); }

// At the first row, so that nothing that grows with the picture is taken before.
void ScaledReader::Start() {
    started_ = true;
    columns_ = LanczosAxis(int(source_->Header().width), int(header_.width));
    rows_ = LanczosAxis(int(source_->Header().height), int(header_.height));
    kernels_ = FastestScalerKernels();
    if (threads_ != 1 && StartBands()) return;
    sourceRow_.resize(std::size_t(source_->Header().width) * std::size_t(source_->BytesPerPixel()));
    SizeFilter(filter_);
}

void ScaledReader::SizeFilter(Filter& filter) const {
    filter.ring.resize(3 * std::size_t(header_.width) * std::size_t(rows_.taps));
    filter.taps.resize(std::size_t(rows_.taps));
}

int ScaledReader::LastSourceRowOf(int band) const {
    const int lastRow = std::min((band + 1) * bandRows_, int(header_.height)) - 1;
    return rows_.first[std::size_t(lastRow)] + rows_.taps - 1;
}

// Sets up the bands and their workers; false when the picture is scaled on this thread.
bool ScaledReader::StartBands() {
    const int threads = threads_ > 0 ? threads_ : MachineThreads();
    if (threads <= 1) return false;
    const int height = int(header_.height);
    const std::size_t outputRowBytes = 3 * std::size_t(header_.width);
    sourceRowBytes_ = std::size_t(source_->Header().width) * std::size_t(source_->BytesPerPixel());
    std::size_t bandBytes = 0;
    for (const int rows : kBandRowChoices) {
        const std::size_t sourceRows = std::size_t(rows) * std::size_t(source_->Header().height) / std::size_t(height);
        bandBytes = std::size_t(rows) * outputRowBytes + (sourceRows + std::size_t(rows_.taps)) * sourceRowBytes_;
        bandRows_ = rows;
        if (3 * bandBytes <= kBandBytes) break;
    }
    bands_ = (height + bandRows_ - 1) / bandRows_;
    if (3 * bandBytes > kBandBytes || bands_ < 2) return false;
    slots_ = int(std::min<std::size_t>({kBandBytes / bandBytes, std::size_t(threads) + 1, std::size_t(bands_)}));
    const int helpers = std::min({threads - 1, slots_, kMostWorkers});
    // The source rows of the bands that may be in flight at once, from the first band's first.
    ringRows_ = 0;
    for (int band = 0; band < bands_; ++band) {
        const int firstRow = rows_.first[std::size_t(band * bandRows_)];
        ringRows_ = std::max(ringRows_, LastSourceRowOf(std::min(band + slots_ - 1, bands_ - 1)) - firstRow + 1);
    }
    sourceRing_.resize(sourceRowBytes_ * std::size_t(ringRows_));
    bandPixels_.resize(std::size_t(slots_) * std::size_t(bandRows_) * outputRowBytes);
    done_.assign(std::size_t(bands_), 0);
    workerFilters_.resize(std::size_t(helpers));
    for (Filter& filter : workerFilters_) SizeFilter(filter);
    for (Filter& filter : workerFilters_) {
        if (!workers_.Start([this, &filter] { FilterBands(filter); })) break;
    }
    banded_ = workers_.Started() > 0;
    if (banded_) return true;
    sourceRing_ = {};
    bandPixels_ = {};
    workerFilters_ = {};
    return false;
}

bool ScaledReader::ReadSourceRow(std::uint8_t* into) {
    if (!source_->ReadRow(into)) return Fail(source_->Error());
    if (source_->BytesPerPixel() == 4) {
        // In place: pixel x moves from byte 4x down to 3x, after those before it.
        const std::size_t sourceWidth = std::size_t(source_->Header().width);
        for (std::size_t x = 0; x < sourceWidth; ++x) FlattenPixel(into + 4 * x, into + 3 * x);
    }
    return true;
}

template <typename SourceRow>
bool ScaledReader::FilterRow(Filter& filter, int y, std::uint8_t* out, SourceRow&& sourceRow) {
    const int first = rows_.first[std::size_t(y)];
    const int taps = rows_.taps;
    const std::size_t rowValues = 3 * std::size_t(header_.width);
    // The windows only move down, and the last ends at the last source row,
    // so each source row is filtered across once and all are.
    while (filter.rowsFiltered < first + taps) {
        std::int16_t* into = filter.ring.data() + rowValues * std::size_t(filter.rowsFiltered % taps);
        if (!sourceRow(filter.rowsFiltered, into)) return false;
        ++filter.rowsFiltered;
    }
    for (int k = 0; k < taps; ++k) {
        filter.taps[std::size_t(k)] = filter.ring.data() + rowValues * std::size_t((first + k) % taps);
    }
    kernels_.filterDown(filter.taps.data(), rows_.weights.data() + std::size_t(y) * std::size_t(taps), taps,
                        rowValues, out);
    return true;
}

bool ScaledReader::ReadRow(std::uint8_t* pixels) {
    const std::uint8_t* row = NextRow(pixels);
    if (row != nullptr && row != pixels) std::memcpy(pixels, row, 3 * std::size_t(header_.width));
    return row != nullptr;
}

const std::uint8_t* ScaledReader::NextRow(std::uint8_t* scratch) {
    if (failed_) return nullptr;
    if (!started_) Start();
    if (banded_) return RowFromBands();
    const int y = nextRow_++;
    const bool filtered = FilterRow(filter_, y, scratch, [this](int, std::int16_t* into) {
        if (!ReadSourceRow(sourceRow_.data())) return false;
        kernels_.filterAcross(sourceRow_.data(), SourceRowBytes(), columns_, into);
        return true;
    });
    return filtered ? scratch : nullptr;
}

// The calling thread reads the source rows into the ring as far as the
// bands in flight need them, and hands out the rows of each band once a
// worker has filtered it. A row handed out stays in its slot until the
// caller asks for a row of the next band.
const std::uint8_t* ScaledReader::RowFromBands() {
    const int y = nextRow_++;
    const int band = BandOf(y);
    std::unique_lock lock(mutex_);
    if (band > consumed_) {  // the band before is handed out: its slot is free
        consumed_ = band;
        OfferNextBand();
    }
    while (!done_[std::size_t(band)]) {
        if (rowsRead_ > LastSourceRowOf(std::min(consumed_ + slots_ - 1, bands_ - 1))) {
            bandDone_.wait(lock);
            continue;
        }
        // Read without the lock: no worker reads this row of the ring until it is counted.
        const int row = rowsRead_;
        lock.unlock();
        const bool read = ReadSourceRow(RingRow(row));
        lock.lock();
        if (!read) {
            lock.unlock();
            StopBands();
            return nullptr;
        }
        rowsRead_ = row + 1;
        OfferNextBand();
    }
    lock.unlock();
    const std::size_t rowBytes = 3 * std::size_t(header_.width);
    const std::size_t rowInSlots = std::size_t(band % slots_) * std::size_t(bandRows_) + std::size_t(y % bandRows_);
    if (nextRow_ == header_.height) StopBands();
    return bandPixels_.data() + rowBytes * rowInSlots;
}

bool ScaledReader::BandReady(int band) const {
    return band < bands_ && band < consumed_ + slots_ && rowsRead_ > LastSourceRowOf(band);
}

// Under the lock: one worker woken for the next band once it may be taken,
// and only once, however many rows are read before a worker takes it: each
// wake-up is a call into the system on the decoder's thread, and a second
// would wake a worker for nothing. A worker busy meanwhile finds the band
// when it next looks.
void ScaledReader::OfferNextBand() {
    if (offered_ > nextBand_ || !BandReady(nextBand_)) return;
    offered_ = nextBand_ + 1;
    bandReady_.notify_one();
}

// A worker: filters the bands in turn, each once its source rows are read and its slot is free.
void ScaledReader::FilterBands(Filter& filter) {
    const std::size_t rowBytes = 3 * std::size_t(header_.width);
    for (;;) {
        int band;
        {
            std::unique_lock lock(mutex_);
            bandReady_.wait(lock, [&] { return stop_ || BandReady(nextBand_); });
            if (stop_) return;
            band = nextBand_++;
            OfferNextBand();
        }
        const int firstRow = band * bandRows_;
        const int endRow = std::min(firstRow + bandRows_, int(header_.height));
        std::uint8_t* out = bandPixels_.data() + rowBytes * std::size_t(band % slots_) * std::size_t(bandRows_);
        filter.rowsFiltered = rows_.first[std::size_t(firstRow)];
        for (int y = firstRow; y < endRow; ++y) {
            FilterRow(filter, y, out + rowBytes * std::size_t(y - firstRow), [this](int row, std::int16_t* into) {
                kernels_.filterAcross(RingRow(row), SourceRowBytes(), columns_, into);
                return true;
            });
        }
        {
            std::lock_guard lock(mutex_);
            done_[std::size_t(band)] = 1;
        }
        bandDone_.notify_one();
    }
}

void ScaledReader::StopBands() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    bandReady_.notify_all();
    workers_.Join();
}

}  // namespace ruvelo
