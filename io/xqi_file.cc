/*
 * Encodes a picture, or copies a stream already encoded, into a ReplacingFile that takes the
 * target's place on Commit. Encoded bytes go from the BlockCoder through CancellableSink to the
 * file, and the sink is where the cancel flag is noticed. Both writers keep one order: create,
 * write, ask the sink about cancellation, look at errors, commit.
 */
#include "io/xqi_file.h"

#include <algorithm>
#include <new>

#include "encoder/encode_picture.h"
#include "io/replacing_file.h"

namespace ruvelo {
namespace {

using Status = XqiWriteResult::Status;

// Passes writes on to the file until the cancel flag is seen set, then
// refuses them, so the encode stops at its next output write. Once seen,
// the cancellation stands even if the flag is cleared again: a refused
// write means the file is incomplete.
class CancellableSink final : public ByteSink {
public:
    // File and flag are borrowed and must outlive the sink. A null flag means the write cannot be
    // cancelled.
    CancellableSink(ByteSink& file, const std::atomic<bool>* cancel) : file_(file), cancel_(cancel) {}

    bool Write(const std::uint8_t* bytes, std::size_t count) override {
        return !Cancelled() && file_.Write(bytes, count);
    }

    bool Cancelled() {
        if (!cancelled_) cancelled_ = cancel_ != nullptr && cancel_->load();
        return cancelled_;
    }

private:
    ByteSink& file_;
    const std::atomic<bool>* cancel_;
    bool cancelled_ = false;
};

// With no default case, a compiler that checks enum switches can point out a status without a
// mapping. The last return covers a value outside the list.
Status FromEncodeStatus(EncodeStatus status) {
    switch (status) {
    case EncodeStatus::Ok: return Status::Ok;
    case EncodeStatus::UnsupportedSize: return Status::UnsupportedSize;
    case EncodeStatus::OutOfMemory: return Status::OutOfMemory;
    case EncodeStatus::WriteFailed: return Status::WriteFailed;
    case EncodeStatus::SourceFailed: return Status::SourceFailed;
    }
    return Status::WriteFailed;
}

}  // namespace

// Only create and write failures leave the switch and gain the system's reason; the others return
// a fixed sentence whatever `error` holds.
std::string XqiWriteResult::Message() const {
    std::string text;
    switch (status) {
    case Status::Ok: return "Done";
    case Status::UnsupportedSize: return "Picture size is not supported by the XQI format";
    case Status::OutOfMemory: return "Not enough memory to encode the picture";
    case Status::Cancelled: return "Cancelled";
    case Status::SourceFailed: return "Could not read the picture";
    case Status::CreateFailed: text = "Failed to create file"; break;
    case Status::WriteFailed: text = "Failed to write file"; break;
    }
    if (error) text += " (" + error.message() + ")";
    return text;
}

XqiWriteResult WriteXqiFile(const std::filesystem::path& target, const EncoderInput& input,
                            const XqiSettings& settings) {
    MemoryBands bands(input);
    return WriteXqiFile(target, input.width, input.height, bands, settings);
}

// The function try block covers the whole body, so a bad_alloc in creating the file or encoding
// becomes OutOfMemory. The locals, file included, are destroyed before the handler runs.
XqiWriteResult WriteXqiFile(const std::filesystem::path& target, int width, int height, BandSource& source,
                            const XqiSettings& settings) try {
    // Tested before Create, so an unsupported size ends without a temporary file.
    if (!IsEncodableSize(width, height)) return {Status::UnsupportedSize, {}};
    std::error_code error;
    std::unique_ptr<ReplacingFile> file = ReplacingFile::Create(target, error);
    if (!file) return {Status::CreateFailed, error};

    CancellableSink sink(*file, settings.cancel);
    BlockCoder coder(sink);
    const EncodeStatus encoded = EncodePictureBands(coder, width, height, source, settings.divisor, settings.palette,
                                                    settings.quantiser, settings.threads);
    if (encoded == EncodeStatus::Ok) FlushOutput(coder.bits);
    // Checked last before the rename: the file removes its temporary copy.
    if (sink.Cancelled()) return {Status::Cancelled, {}};
    // A write the sink refused can surface as an encode failure too, so testing this before
    // Cancelled() could report a cancellation as a failed write.
    if (encoded != EncodeStatus::Ok) return {FromEncodeStatus(encoded), file->WriteError()};
    if (!file->Commit(error)) return {Status::WriteFailed, error};
    return {Status::Ok, {}, file->BytesWritten()};
} catch (const std::bad_alloc&) {
    return {Status::OutOfMemory, {}};
}

XqiWriteResult WriteXqiStream(const std::filesystem::path& target, std::span<const std::uint8_t> stream,
                              const std::atomic<bool>* cancel) {
    std::error_code error;
    std::unique_ptr<ReplacingFile> file = ReplacingFile::Create(target, error);
    if (!file) return {Status::CreateFailed, error};

    CancellableSink sink(*file, cancel);
    bool written = true;
    // Written in pieces so that the cancel flag is looked at between them. An empty stream skips
    // the loop and is still committed.
    for (std::size_t at = 0; at < stream.size() && written; at += kOutputBufferSize) {
        written = sink.Write(stream.data() + at, std::min(kOutputBufferSize, stream.size() - at));
    }
    if (sink.Cancelled()) return {Status::Cancelled, {}};
    if (!written) return {Status::WriteFailed, file->WriteError()};
    if (!file->Commit(error)) return {Status::WriteFailed, error};
    return {Status::Ok, {}, file->BytesWritten()};
}

}  // namespace ruvelo
