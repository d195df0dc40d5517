// JPEG compressor: libjpeg's compressor writing into memory, for tests that make JPEG files of their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace ruvelo::testing {

// Set `info` up (sides, components, colour space, then jpeg_set_defaults
// and the rest), compress, and Finish() gives the file's bytes.
class JpegCompressor {
public:
    jpeg_compress_struct info{};

    JpegCompressor() {
        info.err = jpeg_std_error(&errors_);
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &bytes_, &size_);
    }
    ~JpegCompressor() {
        jpeg_destroy_compress(&info);
        std::free(bytes_);
    }
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    // After the last row: finishes the compression and copies the file out.
    std::vector<std::uint8_t> Finish() {
        jpeg_finish_compress(&info);
        return {bytes_, bytes_ + size_};
    }

private:
    jpeg_error_mgr errors_{};
    unsigned char* bytes_ = nullptr;
    unsigned long size_ = 0;
};

}  // namespace ruvelo::testing
