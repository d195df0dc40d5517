#include "cli/convert_command.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <span>

#include "encoder/brightness.h"
#include "io/memory_file.h"
#include "io/output_folder.h"
#include "io/output_path.h"
#include "io/palette_file.h"
#include "io/write_all.h"
#include "io/xqi_file.h"
#include "picture/picture_file.h"
#include "picture/stretched_bands.h"
#include "conversion/budget_encode.h"
#include "conversion/kept_bands.h"
#include "workers/worker_group.h"
#include "cli/convert_stats.h"
#include "cli/file_identity.h"
#include "cli/interrupt_signals.h"
#include "cli/reporter.h"
#include "cli/standard_streams.h"
#include "cli/usage_error.h"

namespace ruvelo::cli {
namespace {

namespace fs = std::filesystem;

struct Job {
    fs::path picture;
    fs::path output;
    std::optional<std::string> refusal;  // why the job must not run, if so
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
        // Standard input and output are no file that another job could write.
        if (IsStandardStream(picture) || IsStandardStream(job.output)) {
            jobs.push_back(std::move(job));
            continue;
        }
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
    const std::size_t cores = std::size_t(MachineThreads());
    return int(std::max<std::size_t>(1, cores / workers));
}

// An odd quantiser is decoded as the even one below it, so its AC
// coefficients come out at (q - 1) / q of their contrast. Measured on 90
// opencv-doc photos, q + 1 always gives a smaller file (but for ties on flat
// pictures); up to 19 it also gives more detail (most photos gain, on
// average 13 dB at 3 and 0.26 dB at 19), from 21 on about the same (the
// average within 0.1 dB either way).
std::optional<std::string> OddQuantiserNote(int quantiser) {
    if (quantiser % 2 == 0) return std::nullopt;
    const std::string detail = quantiser <= 19 ? "more detail" : "about the same detail";
    return "quantiser " + std::to_string(quantiser) + " is decoded as " + std::to_string(quantiser - 1) + "; " +
           std::to_string(quantiser + 1) + " gives a smaller file with " + detail;
}

// The picture, or from standard input its copy in memory.
OpenedPicture OpenJobPicture(const fs::path& picture, const PictureOpenOptions& options) {
    if (!IsStandardStream(picture)) return OpenPicture(picture, options);
    MemoryFileResult copy = CopyToMemoryFile(STDIN_FILENO, kLargestPipedPicture, "any picture file that converts");
    if (!copy.Ok()) {
        OpenedPicture failed;
        failed.failure.error = copy.Message();
        return failed;
    }
    return OpenPicture(InputFile(std::move(copy.file)), options);
}

// A stream already whole in memory, written to standard output.
XqiWriteResult SendStream(std::span<const std::uint8_t> stream, std::optional<std::string>& sendError) {
    std::uintmax_t sent = 0;
    const std::error_code error = WriteAll(STDOUT_FILENO, stream.data(), stream.size(), sent);
    if (!error) return {XqiWriteResult::Status::Ok, {}, stream.size()};
    sendError = "Could not write the stream after " + std::to_string(sent) + " of its " +
                std::to_string(stream.size()) + " bytes (" + error.message() + ")";
    return {XqiWriteResult::Status::WriteFailed, error};
}

// Encoded whole before the first byte goes out, so that a picture that
// fails leaves nothing downstream; once sent, the bytes stay in `stream`.
// A write that fails says how much got out in `sendError`.
XqiWriteResult SendToStandardOutput(int width, int height, BandSource& source, const XqiSettings& settings,
                                    std::vector<std::uint8_t>& stream, std::optional<std::string>& sendError) {
    const XqiWriteResult encoded = EncodeXqiInMemory(width, height, source, settings, stream);
    if (!encoded.Ok()) return encoded;
    return SendStream(stream, sendError);
}

// The picture's refusal; for one beyond the format, what --fit would make of it.
std::string RefusalText(const PictureError& failure) {
    if (!failure.oversized) return failure.error;
    const PictureSize fitted = failure.oversized->fitted;
    return failure.error + ". --fit would scale it down to " + std::to_string(fitted.width) + " x " +
           std::to_string(fitted.height);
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
        if (job.refusal) return Fail(InputName(job.picture), *job.refusal);
        std::error_code ignored;
        const bool toStandardOutput = IsStandardStream(job.output);
        if (options_.noOverwrite && !toStandardOutput && fs::exists(job.output, ignored)) {
            reporter_.Note("skipped " + InputName(job.picture) + ": " + job.output.string() + " exists");
            return Outcome::Skipped;
        }
        XqiWriteResult written;
        std::string chosen;  // ", quantiser 12" when a budget chose it
        std::string stats;
        int width = 0;
        int height = 0;
        std::optional<std::string> unreadable;
        std::optional<std::string> sendError;
        std::string scaledFrom;
        const std::string pictureName = InputName(job.picture);
        try {
            // The picture is decoded band by band just ahead of the encoder.
            PictureOpenOptions open;
            open.fit = options_.fit;
            open.keepColours = options_.keepColours;
            open.threads = threads_;
            open.warn = [&](const std::string& warning) { reporter_.Error(pictureName, "warning: " + warning); };
            const OpenedPicture opened = OpenJobPicture(job.picture, open);
            if (!opened.Ok()) return Fail(pictureName, RefusalText(opened.failure));
            const PictureHeader& scaled = opened.reader->Header();
            if (scaled.width != opened.info.width || scaled.height != opened.info.height) {
                scaledFrom = ", scaled down from " + std::to_string(opened.info.width) + " x " +
                             std::to_string(opened.info.height) + " to " + std::to_string(scaled.width) + " x " +
                             std::to_string(scaled.height);
            }
            StretchedBands bands(*opened.reader);
            width = bands.Width();
            height = bands.Height();
            const float divisor = BrightnessDivisor(options_.brightness);
            const XqiSettings settings{.quantiser = options_.quantiser,
                                       .divisor = divisor,
                                       .palette = palette_,
                                       .threads = threads_,
                                       .cancel = &stop_};
            if (options_.maxBytes) {
                KeptBands kept(bands, width, height);
                const BudgetResult found = EncodeWithinBudget(kept, {.maxBytes = *options_.maxBytes,
                                                                     .divisor = divisor,
                                                                     .palette = palette_,
                                                                     .threads = BudgetThreads(),
                                                                     .cancel = &stop_});
                if (found.status == BudgetResult::Status::DoesNotFit) {
                    return Fail(pictureName, "Does not fit in " + std::to_string(*options_.maxBytes) +
                                                 " bytes even at quantiser 62 (" + std::to_string(found.coarsestBytes) +
                                                 " bytes)");
                }
                if (found.status != BudgetResult::Status::Ok) {
                    written = {FromBudgetStatus(found.status), {}};
                } else {
                    written = toStandardOutput ? SendStream(found.stream, sendError)
                                               : WriteXqiStream(job.output, found.stream, &stop_);
                }
                chosen = ", quantiser " + std::to_string(found.quantiser);
                if (written.Ok() && options_.stats) {
                    stats = "\n" + DescribeConversion(found.stream, kept.Kept(), divisor,
                                                      "quantiser " + std::to_string(found.quantiser) + ", chosen in " +
                                                          std::to_string(found.encodes) + " encodes, ");
                }
            } else {
                std::optional<KeptBands> kept;
                if (options_.stats) kept.emplace(bands, width, height);
                BandSource& source = kept ? static_cast<BandSource&>(*kept) : bands;
                std::vector<std::uint8_t> stream;
                written = toStandardOutput ? SendToStandardOutput(width, height, source, settings, stream, sendError)
                                           : WriteXqiFile(job.output, width, height, source, settings);
                if (written.Ok() && kept) {
                    stats = "\n" + (toStandardOutput ? DescribeConversion(stream, kept->Kept(), divisor)
                                                      : DescribeConversion(job.output, kept->Kept(), divisor));
                }
            }
            // The reader says why it failed; should it say nothing, the write's own sentence stands.
            if (written.status == XqiWriteResult::Status::SourceFailed && !bands.Error().empty()) {
                unreadable = bands.Error();
            }
        } catch (const std::bad_alloc&) {
            written = {XqiWriteResult::Status::OutOfMemory, {}};
        }
        if (unreadable) return Fail(pictureName, *unreadable);
        if (written.status == XqiWriteResult::Status::Cancelled) return Outcome::Abandoned;
        if (!written.Ok()) return Fail(OutputName(job.output), sendError.value_or(written.Message()));
        // The size written, not the output's: that may be a device or FIFO.
        reporter_.Note("wrote " + OutputName(job.output) + " (" + std::to_string(width) + " x " +
                       std::to_string(height) + ", " + std::to_string(written.bytes) + " bytes" + chosen + ")" +
                       scaledFrom + stats);
        return Outcome::Converted;
    }

private:
    Outcome Fail(const std::string& name, const std::string& reason) {
        reporter_.Error(name, reason);
        return Outcome::Failed;
    }

    // The threads of one picture, shared among the candidates a budget encodes at once.
    int BudgetThreads() const {
        return threads_ > 0 ? threads_ : MachineThreads();
    }

    static XqiWriteResult::Status FromBudgetStatus(BudgetResult::Status status) {
        using Status = XqiWriteResult::Status;
        switch (status) {
        case BudgetResult::Status::UnsupportedSize: return Status::UnsupportedSize;
        case BudgetResult::Status::OutOfMemory: return Status::OutOfMemory;
        case BudgetResult::Status::SourceFailed: return Status::SourceFailed;
        case BudgetResult::Status::Cancelled: return Status::Cancelled;
        case BudgetResult::Status::Ok:
        case BudgetResult::Status::DoesNotFit: break;
        }
        return Status::Ok;
    }

    const ConvertOptions& options_;
    const Palette* palette_;
    int threads_;
    const std::atomic<bool>& stop_;
    Reporter& reporter_;
};

}  // namespace

int RunConvert(const ConvertOptions& options) {
    const bool toStandardOutput = options.output && IsStandardStream(*options.output);
    const bool fromStandardInput = std::any_of(options.pictures.begin(), options.pictures.end(), IsStandardStream);
    if (const std::optional<std::string> refusal = TerminalRefusal(fromStandardInput, toStandardOutput)) {
        return ReportUsageError(*refusal, "convert");
    }
    std::optional<Palette> palette;
    if (options.palette) {
        const PaletteReadResult read = ReadPaletteFile(*options.palette);
        if (!read.Ok()) {
            std::fprintf(stderr, "ruvelo-cli: %s: %s\n", options.palette->c_str(), read.Message().c_str());
            return 2;
        }
        palette = read.words;
    }
    if (options.outputDir) {
        const OutputFolderResult folder = MakeOutputFolder(*options.outputDir);
        if (!folder.Ok()) {
            std::fprintf(stderr, "ruvelo-cli: %s: %s\n", options.outputDir->c_str(), folder.Message().c_str());
            return folder.status == OutputFolderResult::Status::NotAFolder ? 2 : 1;
        }
    }

    // Once a run, not once a picture: it is about the option, not the pictures.
    if (!options.quiet && !options.maxBytes) {
        if (const std::optional<std::string> note = OddQuantiserNote(options.quantiser)) {
            std::fprintf(stderr, "ruvelo-cli: note: %s\n", note->c_str());
        }
    }

    const std::vector<Job> jobs = PlanJobs(options);
    const std::size_t workers = std::min<std::size_t>(std::size_t(options.jobs), jobs.size());
    Reporter reporter(options.quiet, jobs.size(), toStandardOutput ? stderr : stdout);
    const InterruptSignals signals;
    const std::atomic<bool>& stop = signals.StopRequested();
    Converter converter(options, palette ? &*palette : nullptr, ThreadsPerPicture(options, workers), stop, reporter);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> converted{0};
    std::atomic<bool> anyFailed{false};
    // Each worker takes the next picture until none is left (see FanOut).
    FanOut(int(workers), [&](int) {
        for (std::size_t i = next++; i < jobs.size() && !stop; i = next++) {
            const Outcome outcome = converter.Run(jobs[i]);
            if (outcome == Outcome::Abandoned) break;
            if (outcome == Outcome::Converted) ++converted;
            if (outcome == Outcome::Failed) anyFailed = true;
            reporter.Finished(jobs[i].picture);
        }
    });
    if (const int signal = signals.Received()) {
        reporter.Interrupted(converted);
        return 128 + signal;
    }
    return anyFailed ? 1 : 0;
}

}  // namespace ruvelo::cli
