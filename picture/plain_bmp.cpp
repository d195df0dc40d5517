#include "picture/plain_bmp.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "io/regular_file.h"
#include "encoder/xqi_format.h"
#include "picture/stretch_indices.h"

namespace ruvelo {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kLongestInfoHeader = 124;

std::uint32_t Little32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

std::uint16_t Little16(const std::uint8_t* at) { return std::uint16_t(at[0] | at[1] << 8); }

// False when the file ends early (it may have shrunk since it was measured) or cannot be read.
bool ReadFully(int fd, std::uint8_t* into, std::size_t count, std::size_t offset) {
    while (count > 0) {
        const ssize_t got = ::pread(fd, into, count, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        offset += std::size_t(got);
        count -= std::size_t(got);
    }
    return true;
}

}  // namespace

std::unique_ptr<PlainBmp> PlainBmp::Open(const std::filesystem::path& path) {
    // Anything but a regular file is left to LoadPictureFile to refuse.
    const RegularFile file(path);
    if (!file.IsOpen()) return nullptr;
    const std::size_t fileSize = static_cast<std::size_t>(file.Size());

    std::uint8_t header[kFileHeaderBytes + kLongestInfoHeader] = {};
    const ssize_t got = ::pread(file.Descriptor(), header, sizeof header, 0);
    if (got < ssize_t(kFileHeaderBytes + 40) || header[0] != 'B' || header[1] != 'M') return nullptr;
    const std::uint32_t dataOffset = Little32(header + 10);
    const std::uint32_t infoSize = Little32(header + 14);
    const std::int32_t width = std::int32_t(Little32(header + 18));
    const std::int32_t storedHeight = std::int32_t(Little32(header + 22));
    if (infoSize != 40 && infoSize != 108 && infoSize != 124) return nullptr;
    if (Little16(header + 26) != 1 || Little16(header + 28) != 24) return nullptr;  // planes, bits per pixel
    if (Little32(header + 30) != 0 || Little32(header + 46) != 0) return nullptr;   // compression, colours used
    if (width <= 0 || storedHeight == 0 || storedHeight == INT_MIN) return nullptr;
    const std::int64_t height = storedHeight < 0 ? -std::int64_t(storedHeight) : storedHeight;
    if (!FitsXqiFormat(width, height)) return nullptr;

    // Rows are padded to whole 32-bit words; the pixels start at the
    // offset the file header gives, which must lie past the headers.
    const std::size_t rowBytes = (3 * std::size_t(width) + 3) & ~std::size_t{3};
    const std::size_t dataBytes = rowBytes * std::size_t(height);
    if (dataOffset < kFileHeaderBytes + infoSize || dataOffset > std::uint32_t(INT_MAX)) return nullptr;
    if (dataOffset > fileSize || fileSize - dataOffset < dataBytes) return nullptr;

    // Large pages where the system offers them: a 4080 x 2800 picture
    // otherwise costs some 8,000 page faults, a good part of its whole
    // conversion time.
    void* memory = ::mmap(nullptr, dataBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    ::madvise(memory, dataBytes, MADV_HUGEPAGE);
    RowBuffer rows(static_cast<std::uint8_t*>(memory), RowMemory{dataBytes});
    if (!ReadFully(file.Descriptor(), rows.get(), dataBytes, dataOffset)) return nullptr;
    const std::uint8_t* data = rows.get();
    // A positive height stores the bottom row first.
    const bool bottomUp = storedHeight > 0;
    const std::uint8_t* top = bottomUp ? data + (std::size_t(height) - 1) * rowBytes : data;
    const std::ptrdiff_t stride = bottomUp ? -std::ptrdiff_t(rowBytes) : std::ptrdiff_t(rowBytes);
    return std::unique_ptr<PlainBmp>(new PlainBmp(std::move(rows), width, int(height), top, stride));
}

void PlainBmp::RowMemory::operator()(std::uint8_t* rows) const { ::munmap(rows, bytes); }

PlainBmp::PlainBmp(RowBuffer rows, int width, int height, const std::uint8_t* top, std::ptrdiff_t stride)
    : rows_(std::move(rows)), width_(width), height_(height), top_(top), stride_(stride) {}

EncoderInput PlainBmp::Stretched() const {
    EncoderInput input;
    input.width = static_cast<int>(RoundUpTo16(width_));
    input.height = static_cast<int>(RoundUpTo16(height_));
    const std::vector<int> columns = NearestIndices(width_, input.width);
    const std::vector<int> rows = NearestIndices(height_, input.height);
    const std::size_t rowBytes = 3 * std::size_t(input.width);
    input.pixels.resize(rowBytes * std::size_t(input.height));
    for (int y = 0; y < input.height; ++y) {
        std::uint8_t* out = input.pixels.data() + rowBytes * std::size_t(y);
        if (y > 0 && rows[std::size_t(y)] == rows[std::size_t(y) - 1]) {
            std::memcpy(out, out - rowBytes, rowBytes);  // a stretched row repeats the one above
            continue;
        }
        const std::uint8_t* line = top_ + rows[std::size_t(y)] * stride_;
        for (int column : columns) {
            std::memcpy(out, line + 3 * std::size_t(column), 3);
            out += 3;
        }
    }
    return input;
}

}  // namespace ruvelo
