#include "cli/convert_command.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <span>

#include "encoder/brightness.h"
#include "io/file_identity.h"
#include "io/interrupt_signals.h"
#include "io/memory_file.h"
#include "io/output_folder.h"
#include "io/output_path.h"
#include "io/palette_file.h"
#include "io/path_text.h"
#include "io/write_all.h"
#include "io/xqi_file.h"
#include "picture/picture_file.h"
#include "picture/stretched_bands.h"
#include "conversion/budget_encode.h"
#include "conversion/kept_bands.h"
#include "workers/machine_threads.h"
#include "workers/worker_group.h"
#include "cli/convert_messages.h"
#include "cli/convert_stats.h"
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
            job.refusal = "The output " + OutputName(job.output) + " would replace the picture itself";
        } else if (const auto [first, inserted] = writerOf.emplace(output, picture); !inserted) {
            job.refusal = "Not converted: " + InputName(first->second) + " already writes " + OutputName(job.output);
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

// A stream already whole in memory, written to standard output; a write
// that fails says how much got out.
XqiWriteResult SendStream(std::span<const std::uint8_t> stream, std::optional<std::string>& sendError) {
    std::uintmax_t sent = 0;
    const std::error_code error = WriteAll(STDOUT_FILENO, stream.data(), stream.size(), sent);
    if (!error) return {XqiWriteResult::Status::Ok, {}, stream.size()};
    sendError = "Could not write the stream after " + std::to_string(sent) + " of its " +
                std::to_string(stream.size()) + " bytes (" + error.message() + ")";
    return {XqiWriteResult::Status::WriteFailed, error};
}

// The picture's refusal; for one beyond the format, what scaling would make of it.
std::string RefusalText(const PictureError& failure) {
    if (!failure.oversized) return failure.error;
    return NoFitRefusal(failure.error, failure.oversized->fitted);
}

PictureSize SizeOf(const PictureHeader& header) { return {header.width, header.height}; }

// One picture opened for the encoder: upright, scaled, stretched to whole macroblocks.
struct OpenedJob {
    OpenedPicture picture;
    std::optional<PictureSize> scaledFrom;  // the upright picture, when scaled down
};

// What the encode step came to.
struct Encoded {
    XqiWriteResult written;
    std::optional<std::string> pictureFault;  // why the picture gave no file: unreadable, or over its budget
    std::optional<std::string> sendError;     // a write to standard output that failed, with how much got out
    std::optional<int> chosenQuantiser;       // when a byte budget chose it
    std::optional<std::string> stats;         // with --stats
};

class Converter {
public:
    // `threads` for each picture; 0 lets the encoder choose. Once `stop` is
    // set, the pictures in progress are abandoned.
    Converter(const ConvertOptions& options, const Palette* palette, int threads, const std::atomic<bool>& stop,
              Reporter& reporter)
        : options_(options), palette_(palette), threads_(threads), stop_(stop), reporter_(reporter),
          divisor_(BrightnessDivisor(options.brightness)) {}

    // The picture opened, encoded and reported, or why not; none once an
    // interrupt abandoned it, its output as it was.
    std::optional<PictureOutcome> Run(const Job& job) {
        const std::string pictureName = InputName(job.picture);
        if (job.refusal) return Fail(pictureName, *job.refusal);
        std::error_code ignored;
        if (options_.noOverwrite && !IsStandardStream(job.output) && fs::exists(job.output, ignored)) {
            reporter_.Note(SkippedLine(pictureName, OutputName(job.output)));
            return PictureOutcome::Skipped;
        }
        try {
            std::optional<OpenedJob> opened = Open(job.picture);
            if (!opened) return stop_ ? std::nullopt : std::optional(PictureOutcome::Failed);
            StretchedBands bands(*opened->picture.reader);
            const PictureSize scaled = SizeOf(opened->picture.reader->Header());
            Encoded encoded =
                options_.maxBytes ? EncodeWithinBudget(job, bands, scaled) : EncodeAtQuantiser(job, bands);
            // The reader says why it failed; should it say nothing, the write's own sentence stands.
            if (encoded.written.status == XqiWriteResult::Status::SourceFailed) {
                if (std::optional<std::string> why = bands.Error()) encoded.pictureFault = std::move(why);
            }
            return Report(job, *opened, {bands.Width(), bands.Height()}, encoded);
        } catch (const std::bad_alloc&) {
            return Fail(OutputName(job.output), XqiWriteResult{XqiWriteResult::Status::OutOfMemory, {}}.Message());
        }
    }

private:
    // Decoded band by band just ahead of the encoder; warnings and the refusal are reported here.
    std::optional<OpenedJob> Open(const fs::path& picture) {
        const std::string pictureName = InputName(picture);
        PictureOpenOptions open;
        open.fit = options_.fit;
        open.keepColours = options_.keepColours;
        open.threads = options_.maxBytes ? BudgetReadingThreads(threads_) : threads_;
        open.cancel = &stop_;
        open.warn = [&](const std::string& warning) { reporter_.Error(pictureName, "warning: " + warning); };
        OpenedJob opened{OpenJobPicture(picture, open), std::nullopt};
        if (!opened.picture.Ok()) {
            if (!stop_) Fail(pictureName, RefusalText(opened.picture.failure));
            return std::nullopt;
        }
        const PictureSize upright{opened.picture.info.width, opened.picture.info.height};
        if (SizeOf(opened.picture.reader->Header()) != upright) opened.scaledFrom = upright;
        return opened;
    }

    // The finest even quantiser whose file fits the budget, written from memory.
    // `scaled`: the picture before its stretch, for the box a miss suggests.
    Encoded EncodeWithinBudget(const Job& job, StretchedBands& bands, PictureSize scaled) {
        Encoded encoded;
        KeptPlanes planes(bands.Width(), bands.Height());
        const BudgetResult found = ruvelo::EncodeWithinBudget(bands, planes, {.maxBytes = *options_.maxBytes,
                                                                     .divisor = divisor_,
                                                                     .palette = palette_,
                                                                     .threads = BudgetThreads(),
                                                                     .cancel = &stop_});
        if (found.status == XqiWriteResult::Status::TooLarge) {
            encoded.pictureFault = BudgetMissed(*options_.maxBytes, found.coarsestBytes, scaled);
            return encoded;
        }
        if (found.status != XqiWriteResult::Status::Ok) {
            encoded.written = {found.status, {}};
            return encoded;
        }
        encoded.written = IsStandardStream(job.output) ? SendStream(found.stream, encoded.sendError)
                                                       : WriteXqiStream(job.output, found.stream, &stop_);
        encoded.chosenQuantiser = found.quantiser;
        if (encoded.written.Ok() && options_.stats) {
            encoded.stats = DescribeConversion(found.stream, planes,
                                               "quantiser " + std::to_string(found.quantiser) + ", chosen in " +
                                                   std::to_string(found.encodes) + " encodes, ");
        }
        return encoded;
    }

    // One encode at the quantiser given; to standard output it is encoded
    // whole first, so that a picture that fails leaves nothing downstream.
    Encoded EncodeAtQuantiser(const Job& job, StretchedBands& bands) {
        Encoded encoded;
        const int width = bands.Width();
        const int height = bands.Height();
        std::optional<KeptBands> kept;
        if (options_.stats) kept.emplace(bands, width, height);
        BandSource& source = kept ? static_cast<BandSource&>(*kept) : bands;
        const XqiSettings settings{.quantiser = options_.quantiser,
                                   .divisor = divisor_,
                                   .palette = palette_,
                                   .threads = threads_,
                                   .cancel = &stop_};
        std::vector<std::uint8_t> stream;
        if (IsStandardStream(job.output)) {
            encoded.written = EncodeXqiInMemory(width, height, source, settings, stream);
            if (encoded.written.Ok()) encoded.written = SendStream(stream, encoded.sendError);
        } else {
            encoded.written = WriteXqiFile(job.output, width, height, source, settings);
        }
        if (encoded.written.Ok() && kept) {
            encoded.stats = IsStandardStream(job.output) ? DescribeConversion(stream, kept->Kept(), divisor_)
                                                         : DescribeConversion(job.output, kept->Kept(), divisor_);
        }
        return encoded;
    }

    std::optional<PictureOutcome> Report(const Job& job, const OpenedJob& opened, PictureSize stored,
                                         const Encoded& encoded) {
        // A reader stopped by the flag fails as at a read error: not the picture's fault.
        if (encoded.written.status == XqiWriteResult::Status::Cancelled || (!encoded.written.Ok() && stop_)) {
            return std::nullopt;
        }
        if (encoded.pictureFault) return Fail(InputName(job.picture), *encoded.pictureFault);
        if (!encoded.written.Ok()) {
            return Fail(OutputName(job.output), encoded.sendError.value_or(encoded.written.Message()));
        }
        // The size written, not the output's: that may be a device or FIFO.
        const std::string output = OutputName(job.output);
        reporter_.Note(WroteLine({.output = output,
                                  .stored = stored,
                                  .bytes = encoded.written.bytes,
                                  .chosenQuantiser = encoded.chosenQuantiser,
                                  .scaledFrom = opened.scaledFrom,
                                  .scaledTo = SizeOf(opened.picture.reader->Header())}));
        // Asked for, so printed even with --quiet, then under the output's name.
        if (encoded.stats) {
            if (options_.quiet) {
                reporter_.Output(output + ": " + *encoded.stats);
            } else {
                reporter_.Note("  " + *encoded.stats);
            }
        }
        return PictureOutcome::Converted;
    }

    PictureOutcome Fail(const std::string& name, const std::string& reason) {
        reporter_.Error(name, reason);
        return PictureOutcome::Failed;
    }

    // The threads of one picture, shared among the candidates a budget encodes at once.
    int BudgetThreads() const { return threads_ > 0 ? threads_ : MachineThreads(); }

    const ConvertOptions& options_;
    const Palette* palette_;
    int threads_;
    const std::atomic<bool>& stop_;
    Reporter& reporter_;
    float divisor_;
};

// The palette file's words, or why not (a usage error).
std::optional<Palette> ReadPalette(const fs::path& path, Reporter& reporter) {
    const PaletteReadResult read = ReadPaletteFile(path);
    if (read.Ok()) return read.words;
    reporter.Error(ShownName(PathText(path)), read.Message());
    return std::nullopt;
}

}  // namespace

int RunConvert(const ConvertOptions& options) {
    const bool toStandardOutput = options.output && IsStandardStream(*options.output);
    const bool fromStandardInput = std::any_of(options.pictures.begin(), options.pictures.end(), IsStandardStream);
    if (const std::optional<std::string> refusal = TerminalRefusal(fromStandardInput, toStandardOutput)) {
        return ReportUsageError(*refusal, "convert");
    }
    Reporter reporter(options.quiet, options.pictures.size(), toStandardOutput ? stderr : stdout);
    std::optional<Palette> palette;
    if (options.palette) {
        palette = ReadPalette(*options.palette, reporter);
        if (!palette) return 2;
    }
    if (options.outputDir) {
        const OutputFolderResult folder = MakeOutputFolder(*options.outputDir);
        if (!folder.Ok()) {
            reporter.Error(ShownName(PathText(*options.outputDir)), folder.Message());
            return folder.status == OutputFolderResult::Status::NotAFolder ? 2 : 1;
        }
    }
    // Once a run, not once a picture: it is about the option, not the pictures.
    if (!options.maxBytes) {
        if (const std::optional<std::string> note = OddQuantiserNote(options.quantiser)) reporter.ProgramNote(*note);
    }

    const std::vector<Job> jobs = PlanJobs(options);
    const std::size_t workers = std::min<std::size_t>(std::size_t(options.jobs), jobs.size());
    const InterruptSignals signals;
    const std::atomic<bool>& stop = signals.StopRequested();
    Converter converter(options, palette ? &*palette : nullptr, ThreadsPerPicture(options, workers), stop, reporter);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> anyFailed{false};
    // Each worker takes the next picture until none is left (see FanOut).
    FanOut(int(workers), [&](int) {
        for (std::size_t i = next++; i < jobs.size() && !stop; i = next++) {
            const std::optional<PictureOutcome> outcome = converter.Run(jobs[i]);
            if (!outcome) break;  // abandoned: stopped by an interrupt, the output as it was
            if (outcome == PictureOutcome::Failed) anyFailed = true;
            reporter.Finished(jobs[i].picture, *outcome);
        }
    });
    if (const int signal = signals.Received()) {
        reporter.Interrupted();
        return 128 + signal;
    }
    reporter.Summary();
    return anyFailed ? 1 : 0;
}

}  // namespace ruvelo::cli
