/*
 * Encodes a picture into a file or a byte vector, and writes a stream already encoded into a file.
 * Encode is the shared step: it drives EncodePictureBands through a BitWriter into the ByteSink it
 * is given. That sink is a CancellableSink over either a ReplacingFile or a MemorySink, so both
 * routes notice cancellation in the same way. A sink can only answer false, so callers ask it for
 * the cause before they use the encoder's status. The file routes take effect at Commit; leaving
 * earlier abandons the new copy.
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
    CancellableSink(ByteSink& file, const std::atomic<bool>* cancel) : file_(file), cancel_(cancel) {}

    bool Write(const std::uint8_t* bytes, std::size_t count) override {
        return !Cancelled() && file_.Write(bytes, count);
    }

    // Not const, because asking can latch the flag. A call after the last write is a fresh look at
    // the flag, not just a record of refused writes.
    bool Cancelled() {
        if (!cancelled_) cancelled_ = cancel_ != nullptr && cancel_->load();
        return cancelled_;
    }

private:
    ByteSink& file_;
    const std::atomic<bool>* cancel_;
    bool cancelled_ = false;
};

// Takes the stream whole, up to `limit` bytes; running out of memory and
// passing the limit are failed writes, told apart by the flags.
class MemorySink final : public ByteSink {
public:
    // The vector is borrowed and filled in place, so after a refused write it can still hold the
    // earlier part of the stream; the caller empties it.
    MemorySink(std::vector<std::uint8_t>& bytes, std::uint64_t limit) : bytes_(bytes), limit_(limit) {}

    bool Write(const std::uint8_t* bytes, std::size_t count) override {
        // Reaching the limit exactly is allowed: with a limit of 100 and 90 bytes held, 10 more
        // fit, while 11 are refused whole.
        if (bytes_.size() + count > limit_) {
            tooLarge_ = true;
            return false;
        }
        try {
            bytes_.insert(bytes_.end(), bytes, bytes + count);
            return true;
        } catch (const std::bad_alloc&) {
            // Caught here so that the encoder sees a refused write instead of an exception passing
            // through it.
            outOfMemory_ = true;
            return false;
        }
    }

    bool OutOfMemory() const { return outOfMemory_; }
    bool TooLarge() const { return tooLarge_; }

private:
    std::vector<std::uint8_t>& bytes_;
    std::uint64_t limit_;
    bool outOfMemory_ = false;
    bool tooLarge_ = false;
};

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

// The whole stream into `out`, flushed.
EncodeStatus Encode(ByteSink& out, int width, int height, BandSource& source, const XqiSettings& settings) {
    BitWriter bits(out);
    const EncodeStatus encoded = EncodePictureBands(bits, width, height, source, settings.divisor, settings.palette,
                                                    settings.quantiser, settings.threads);
    // The last buffered output reaches the sink only with this flush, so a finished encode can
    // still fail here, for example by passing the memory limit.
    if (encoded == EncodeStatus::Ok && !FlushOutput(bits)) return EncodeStatus::WriteFailed;
    return encoded;
}

// A wait for a FIFO's reader that the cancel flag ended is a cancellation.
XqiWriteResult CreateFailure(std::error_code error, const std::atomic<bool>* cancel) {
    // Both tests count: the same error code with a null or unset flag did not come from this
    // cancellation, and stays a create failure with its reason.
    if (error == std::errc::operation_canceled && cancel != nullptr && cancel->load()) return {Status::Cancelled, {}};
    return {Status::CreateFailed, error};
}

}  // namespace

std::string XqiWriteResult::Message() const {
    std::string text;
    switch (status) {
    case Status::Ok: return "Done";
    case Status::UnsupportedSize: return "Picture size is not supported by the XQI format";
    case Status::OutOfMemory: return "Not enough memory to encode the picture";
    case Status::Cancelled: return "Cancelled";
    case Status::SourceFailed: return "Could not read the picture";
    case Status::TooLarge: return "The stream is larger than its byte limit";
    case Status::CreateFailed: text = "Failed to create file"; break;
    case Status::WriteFailed: text = "Failed to write file"; break;
    }
    if (error) text += " (" + error.message() + ")";
    return text;
}

XqiWriteResult WriteXqiFile(const std::filesystem::path& target, int width, int height, BandSource& source,
                            const XqiSettings& settings) try {
    if (!IsEncodableSize(width, height)) return {Status::UnsupportedSize, {}};
    const ReplacingFileOpen opened = ReplacingFile::Create(target, settings.cancel);
    if (!opened.file) return CreateFailure(opened.error, settings.cancel);
    // Borrowed from `opened`, which owns the file until the function returns.
    ReplacingFile* const file = opened.file.get();

    CancellableSink sink(*file, settings.cancel);
    const EncodeStatus encoded = Encode(sink, width, height, source, settings);
    // Checked last before the rename: the file removes its temporary copy.
    if (sink.Cancelled()) return {Status::Cancelled, {}};
    // The file's error goes along whatever the status, but Message prints it only for CreateFailed
    // and WriteFailed.
    if (encoded != EncodeStatus::Ok) return {FromEncodeStatus(encoded), file->WriteError()};
    if (const std::error_code error = file->Commit()) return {Status::WriteFailed, error};
    return {Status::Ok, {}, file->BytesWritten()};
} catch (const std::bad_alloc&) {
    return {Status::OutOfMemory, {}};
}

XqiWriteResult EncodeXqiInMemory(int width, int height, BandSource& source, const XqiSettings& settings,
                                 std::vector<std::uint8_t>& stream) {
    // Cleared before the size check, so that the early return also leaves no old bytes behind.
    stream.clear();
    XqiWriteResult result{Status::Ok, {}};
    try {
        if (!IsEncodableSize(width, height)) return {Status::UnsupportedSize, {}};
        MemorySink memory(stream, settings.maxBytes);
        CancellableSink sink(memory, settings.cancel);
        const EncodeStatus encoded = Encode(sink, width, height, source, settings);
        // The order decides the answer. Cancelled() reads the flag again, so a late cancel wins
        // even over a complete stream. The memory flags come before `encoded`, which would show
        // their refusals as plain write failures.
        if (sink.Cancelled()) {
            result.status = Status::Cancelled;
        } else if (memory.OutOfMemory()) {
            result.status = Status::OutOfMemory;
        } else if (memory.TooLarge()) {
            result.status = Status::TooLarge;
        } else if (encoded != EncodeStatus::Ok) {
            result.status = FromEncodeStatus(encoded);
        }
    } catch (const std::bad_alloc&) {
        result.status = Status::OutOfMemory;
    }
    if (result.Ok()) {
        result.bytes = stream.size();
    } else {
        // A failed encode can leave part of a stream here, also when bad_alloc cut it short, so
        // both ways meet at this clean-up.
        stream = {};
    }
    return result;
}

XqiWriteResult WriteXqiStream(const std::filesystem::path& target, std::span<const std::uint8_t> stream,
                              const std::atomic<bool>* cancel) {
    const ReplacingFileOpen opened = ReplacingFile::Create(target, cancel);
    if (!opened.file) return CreateFailure(opened.error, cancel);
    ReplacingFile* const file = opened.file.get();

    CancellableSink sink(*file, cancel);
    bool written = true;
    // With the 65,536-byte pieces, a stream of 150,000 bytes goes out as 65,536, 65,536 and
    // 18,928, and the flag is read before each.
    for (std::size_t at = 0; at < stream.size() && written; at += kOutputBufferSize) {
        written = sink.Write(stream.data() + at, std::min(kOutputBufferSize, stream.size() - at));
    }
    if (sink.Cancelled()) return {Status::Cancelled, {}};
    if (!written) return {Status::WriteFailed, file->WriteError()};
    if (const std::error_code error = file->Commit()) return {Status::WriteFailed, error};
    return {Status::Ok, {}, file->BytesWritten()};
}

}  // namespace ruvelo
