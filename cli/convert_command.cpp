#include "convert_command.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "encoder/brightness.h"
#include "io/output_path.h"
#include "io/palette_file.h"
#include "io/xqi_file.h"
#include "picture/picture_file.h"
#include "picture/stretched_bands.h"
#include "convert_stats.h"
#include "file_identity.h"
#include "interrupt_signals.h"
#include "reporter.h"

namespace ruvelo::cli {
namespace {

namespace fs = std::filesystem;

struct Job {
    fs::path picture;
    fs::path output;
    std::string refusal;  // set when the job must not run
};

fs::path OutputFor(const ConvertOptions& options, const fs::path& picture) {
    if (options.output) return *options.output;
    const fs::path beside = MakeOutputPath(picture);
    return options.outputDir ? *options.outputDir / beside.filename() : beside;
}

std::vector<Job> PlanJobs(const ConvertOptions& options) {
    std::vector<Job> jobs;
    std::map<fs::path, fs::path> writerOf;  // output identity -> first picture writing it
    for (const fs::path& picture : options.pictures) {
        Job job{picture, OutputFor(options, picture), {}};
        const fs::path output = FileIdentity(job.output);
        if (output == FileIdentity(picture)) {
            job.refusal = "the output " + job.output.string() + " would replace the picture itself";
        } else if (const auto [first, inserted] = writerOf.emplace(output, picture); !inserted) {
            job.refusal = "not converted: " + first->second.string() + " already writes " + job.output.string();
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// --threads when given; else the cores shared among the pictures converted
// at once, so that jobs x threads stays within the machine. With one
// picture at a time the encoder chooses, using fewer threads for small ones.
int ThreadsPerPicture(const ConvertOptions& options, std::size_t workers) {
    if (options.threads > 0) return options.threads;
    if (workers <= 1) return 0;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return int(std::max<std::size_t>(1, cores / workers));
}

enum class Outcome {
    Converted,
    Skipped,    // -n and the output exists
    Failed,     // the reason is reported
    Abandoned,  // stopped by an interrupt; the output is as it was
};

class Converter {
public:
    // `threads` for each picture; 0 lets the encoder choose. Once `stop` is
    // set, the pictures in progress are abandoned.
    Converter(const ConvertOptions& options, const Palette* palette, int threads, const std::atomic<bool>& stop,
              Reporter& reporter)
        : options_(options), palette_(palette), threads_(threads), stop_(stop), reporter_(reporter) {}

    Outcome Run(const Job& job) {
        if (!job.refusal.empty()) return Fail(job.picture, job.refusal);
        std::error_code ignored;
        if (options_.noOverwrite && fs::exists(job.output, ignored)) {
            reporter_.Note("skipped " + job.picture.string() + ": " + job.output.string() + " exists");
            return Outcome::Skipped;
        }
        XqiWriteResult written;
        std::string stats;
        int width = 0;
        int height = 0;
        std::string unreadable;
        try {
            // The picture is decoded band by band just ahead of the encoder.
            PictureOpenOptions open;
            open.warn = [&](const std::string& warning) { reporter_.Error(job.picture, "warning: " + warning); };
            open.keepColours = options_.keepColours;
            const OpenedPicture opened = OpenPicture(job.picture, open);
            if (!opened.reader) return Fail(job.picture, opened.failure.Message());
            StretchedBands bands(*opened.reader);
            width = bands.Width();
            height = bands.Height();
            const float divisor = BrightnessDivisor(options_.brightness);
            const XqiSettings settings{options_.quantiser, divisor, palette_, threads_, &stop_};
            if (options_.stats) {
                KeptBands kept(bands, width, height);
                written = WriteXqiFile(job.output, width, height, kept, settings);
                if (written.Ok()) stats = "\n" + DescribeConversion(job.output, kept.Kept(), divisor);
            } else {
                written = WriteXqiFile(job.output, width, height, bands, settings);
            }
            if (written.status == XqiWriteResult::Status::SourceFailed) unreadable = bands.Error();
        } catch (const std::bad_alloc&) {
            written = {XqiWriteResult::Status::OutOfMemory, {}};
        }
        if (!unreadable.empty()) return Fail(job.picture, unreadable);
        if (written.status == XqiWriteResult::Status::Cancelled) return Outcome::Abandoned;
        if (!written.Ok()) return Fail(job.output, written.Message());
        // The size written, not the output's: that may be a device or FIFO.
        reporter_.Note("wrote " + job.output.string() + " (" + std::to_string(width) + " x " +
                       std::to_string(height) + ", " + std::to_string(written.bytes) + " bytes)" + stats);
        return Outcome::Converted;
    }

private:
    Outcome Fail(const fs::path& path, const std::string& reason) {
        reporter_.Error(path, reason);
        return Outcome::Failed;
    }

    const ConvertOptions& options_;
    const Palette* palette_;
    int threads_;
    const std::atomic<bool>& stop_;
    Reporter& reporter_;
};

}  // namespace

int RunConvert(const ConvertOptions& options) {
    std::optional<Palette> palette;
    if (options.palette) {
        const PaletteReadResult read = ReadPaletteFile(*options.palette);
        if (read.status != PaletteReadResult::Status::Ok) {
            std::fprintf(stderr, "ruvelo-cli: %s: %s\n", options.palette->c_str(),
                         read.status == PaletteReadResult::Status::CannotOpen ? "Could not open palette file"
                                                                              : "Could not read palette file");
            return 2;
        }
        palette = read.words;
    }
    std::error_code error;
    if (options.outputDir && !fs::is_directory(*options.outputDir, error)) {
        std::fprintf(stderr, "ruvelo-cli: %s: output folder does not exist\n", options.outputDir->c_str());
        return 2;
    }

    const std::vector<Job> jobs = PlanJobs(options);
    const std::size_t workers = std::min<std::size_t>(std::size_t(options.jobs), jobs.size());
    Reporter reporter(options.quiet, jobs.size());
    const InterruptSignals signals;
    const std::atomic<bool>& stop = signals.StopRequested();
    Converter converter(options, palette ? &*palette : nullptr, ThreadsPerPicture(options, workers), stop, reporter);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> converted{0};
    std::atomic<bool> anyFailed{false};
    {
        std::vector<std::jthread> threads;
        for (std::size_t w = 0; w < workers; ++w) {
            threads.emplace_back([&] {
                for (std::size_t i = next++; i < jobs.size() && !stop; i = next++) {
                    const Outcome outcome = converter.Run(jobs[i]);
                    if (outcome == Outcome::Abandoned) break;
                    if (outcome == Outcome::Converted) ++converted;
                    if (outcome == Outcome::Failed) anyFailed = true;
                    reporter.Finished(jobs[i].picture);
                }
            });
        }
    }
    if (const int signal = signals.Received()) {
        reporter.Interrupted(converted);
        return 128 + signal;
    }
    return anyFailed ? 1 : 0;
}

}  // namespace ruvelo::cli
