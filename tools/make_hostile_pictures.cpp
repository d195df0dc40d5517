// Make hostile pictures: writes empty, random, cut-short and lying picture files for the loader's robustness tests.
//
// Usage: make_hostile_pictures tests/data/hostile
//
// Every file is built with a few lines per format (the GIF by gif_writer.h)
// and no picture library, so the program writes the same bytes everywhere.
// The cut-short files are cut from small valid pictures made by the same
// writers: inside the header, inside the palette or tables, and inside the
// pixel data. The lying ones are valid pictures with one header field
// changed. Each file's name says what it is.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/bmp_writer.h"
#include "tools/gif_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ruvelo::BmpFile;
using ruvelo::BmpPixelOffset;
using ruvelo::BmpTableOffset;
using ruvelo::GifColour;
using ruvelo::GifFile;
using ruvelo::PackBmpRows;
using ruvelo::WriteBmp;
using ruvelo::WriteGif;

void Append(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

void Put16Le(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(std::uint8_t(value));
    bytes.push_back(std::uint8_t(value >> 8));
}

void Put16Be(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(std::uint8_t(value >> 8));
    bytes.push_back(std::uint8_t(value));
}

void Put32Be(Bytes& bytes, std::uint32_t value) {
    Put16Be(bytes, value >> 16);
    Put16Be(bytes, value & 0xFFFF);
}

void Patch32Le(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

void Patch16Le(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = std::uint8_t(value);
    bytes[at + 1] = std::uint8_t(value >> 8);
}

void Patch16Be(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = std::uint8_t(value >> 8);
    bytes[at + 1] = std::uint8_t(value);
}

void Patch32Be(Bytes& bytes, std::size_t at, std::uint32_t value) {
    Patch16Be(bytes, at, value >> 16);
    Patch16Be(bytes, at + 2, value & 0xFFFF);
}

// A colour index per pixel with no symmetry, and a 256-colour palette in which
// neighbouring indices differ, so a misread row or channel would show.
std::uint8_t IndexAt(int x, int y) { return std::uint8_t(x * 7 + y * 13 + (x * y) % 5); }

struct Rgb {
    std::uint8_t r, g, b;
};

Rgb PaletteColour(int index) { return {std::uint8_t(index), std::uint8_t(255 - index), std::uint8_t(index * 37)}; }

// A valid picture and where its parts lie, for cutting it short.
struct Layout {
    Bytes bytes;
    std::size_t tables = 0;       // first byte of the palette or coding tables
    std::size_t tablesEnd = 0;
    std::size_t pixels = 0;       // first byte of the pixel data
    std::size_t pixelsEnd = 0;
};

// An uncompressed bottom-up BMP with the 40-byte header: 8 bits per pixel with
// a 256-colour table, or 24 bits with none.
Layout Bmp(int width, int height, int bits) {
    BmpFile bmp{.width = width, .height = height, .bits = bits, .coloursUsed = bits == 8 ? 256u : 0u};
    for (std::uint32_t i = 0; i < bmp.coloursUsed; ++i) {
        const Rgb c = PaletteColour(int(i));
        bmp.palette.push_back({c.b, c.g, c.r});
    }
    bmp.pixels = PackBmpRows(width, height, bits, false, [&](int x, int y) -> std::uint32_t {
        const std::uint8_t index = IndexAt(x, y);
        if (bits == 8) return index;
        const Rgb c = PaletteColour(index);
        return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
    });
    Layout out;
    out.bytes = WriteBmp(bmp);
    out.tables = BmpTableOffset(bmp);
    out.tablesEnd = out.pixels = BmpPixelOffset(bmp);
    out.pixelsEnd = out.bytes.size();
    return out;
}

// A GIF with the 256-colour palette as its global table and one frame covering the screen.
Layout Gif(int width, int height) {
    std::vector<GifColour> palette;
    for (int i = 0; i < 256; ++i) {
        const Rgb c = PaletteColour(i);
        palette.push_back({c.r, c.g, c.b});
    }
    Bytes indices;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) indices.push_back(IndexAt(x, y));
    }
    GifFile gif = WriteGif(width, height, palette, indices);
    return {std::move(gif.bytes), gif.colourTable, gif.colourTableEnd, gif.imageData, gif.imageDataEnd};
}

// MSB-first bit packing with JPEG's byte stuffing: a 0x00 after every 0xFF.
class JpegBitWriter {
public:
    void Put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            current_ = std::uint8_t(current_ << 1 | ((bits >> i) & 1));
            if (++used_ == 8) Flush();
        }
    }
    // Pads the last byte with one bits, as the standard asks.
    Bytes Finish() {
        while (used_ != 0) Put(1, 1);
        return bytes_;
    }

private:
    void Flush() {
        bytes_.push_back(current_);
        if (current_ == 0xFF) bytes_.push_back(0);
        current_ = 0;
        used_ = 0;
    }
    Bytes bytes_;
    std::uint8_t current_ = 0;
    int used_ = 0;
};

struct HuffmanCode {
    std::uint32_t bits = 0;
    int length = 0;
};

// The canonical codes a DHT segment's counts and symbols define.
std::array<HuffmanCode, 256> CanonicalCodes(const std::array<std::uint8_t, 16>& counts, const Bytes& symbols) {
    std::array<HuffmanCode, 256> codes{};
    std::uint32_t code = 0;
    std::size_t next = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[std::size_t(length - 1)]; ++i) codes[symbols[next++]] = {code++, length};
        code <<= 1;
    }
    return codes;
}

void PutJpegSegment(Bytes& b, std::uint8_t marker, const Bytes& body) {
    b.insert(b.end(), {0xFF, marker});
    Put16Be(b, std::uint32_t(body.size() + 2));
    Append(b, body);
}

// A baseline grey JPEG whose 8x8 blocks are flat: each block codes only its
// DC difference (the standard luminance DC table) and an end of block (an AC
// table holding nothing else), which is enough entropy-coded data to cut.
Layout Jpeg(int width, int height) {
    const std::array<std::uint8_t, 16> dcCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    const Bytes dcSymbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const std::array<std::uint8_t, 16> acCounts = {1};
    const Bytes acSymbols = {0x00};  // end of block
    Layout out;
    Bytes& b = out.bytes;
    b.insert(b.end(), {0xFF, 0xD8});
    Bytes frame = {8};  // precision
    Put16Be(frame, std::uint32_t(height));
    Put16Be(frame, std::uint32_t(width));
    frame.insert(frame.end(), {1, 1, 0x11, 0});  // one component: id 1, 1x1 sampling, table 0
    PutJpegSegment(b, 0xC0, frame);
    out.tables = b.size();
    Bytes quantiser = {0};
    quantiser.resize(65, 16);
    PutJpegSegment(b, 0xDB, quantiser);
    Bytes dcTable = {0x00};
    dcTable.insert(dcTable.end(), dcCounts.begin(), dcCounts.end());
    Append(dcTable, dcSymbols);
    PutJpegSegment(b, 0xC4, dcTable);
    Bytes acTable = {0x10};
    acTable.insert(acTable.end(), acCounts.begin(), acCounts.end());
    Append(acTable, acSymbols);
    PutJpegSegment(b, 0xC4, acTable);
    out.tablesEnd = b.size();
    PutJpegSegment(b, 0xDA, {1, 1, 0x00, 0, 63, 0});
    out.pixels = b.size();

    const auto dcCodes = CanonicalCodes(dcCounts, dcSymbols);
    const HuffmanCode endOfBlock = CanonicalCodes(acCounts, acSymbols)[0];
    JpegBitWriter scan;
    int previous = 0;
    for (int by = 0; by < (height + 7) / 8; ++by) {
        for (int bx = 0; bx < (width + 7) / 8; ++bx) {
            // With the quantiser 16 the block's grey level is 128 + 2 * dc.
            const int dc = (bx * 29 + by * 53 + bx * by * 7) % 128 - 64;
            const int difference = dc - previous;
            previous = dc;
            int category = 0;
            for (int magnitude = difference < 0 ? -difference : difference; magnitude != 0; magnitude >>= 1) ++category;
            scan.Put(dcCodes[std::size_t(category)].bits, dcCodes[std::size_t(category)].length);
            // Negative differences are sent as their ones' complement in `category` bits.
            const int extra = difference < 0 ? difference + (1 << category) - 1 : difference;
            scan.Put(std::uint32_t(extra), category);
            scan.Put(endOfBlock.bits, endOfBlock.length);
        }
    }
    Append(b, scan.Finish());
    out.pixelsEnd = b.size();
    b.insert(b.end(), {0xFF, 0xD9});
    return out;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::uint32_t Adler32(const Bytes& data) {
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void PutPngChunk(Bytes& png, std::string_view type, const Bytes& data) {
    Put32Be(png, std::uint32_t(data.size()));
    const std::size_t typeAt = png.size();
    Append(png, type);
    Append(png, data);
    Put32Be(png, Crc32(png.data() + typeAt, png.size() - typeAt));
}

constexpr std::size_t kPngIhdrData = 16;  // after the signature, the chunk length and "IHDR"

// A PNG of 8-bit palette indices with a 256-colour PLTE; the pixel rows are
// kept in a stored (uncompressed) deflate block, so no compressor is needed.
Layout Png(int width, int height) {
    Layout out;
    Bytes& b = out.bytes;
    Append(b, "\x89PNG\r\n\x1A\n");
    Bytes header;
    Put32Be(header, std::uint32_t(width));
    Put32Be(header, std::uint32_t(height));
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, palette, deflate, no filter method, not interlaced
    PutPngChunk(b, "IHDR", header);
    Bytes palette;
    for (int i = 0; i < 256; ++i) {
        const Rgb c = PaletteColour(i);
        palette.insert(palette.end(), {c.r, c.g, c.b});
    }
    out.tables = b.size() + 8;
    PutPngChunk(b, "PLTE", palette);
    out.tablesEnd = b.size() - 4;
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) rows.push_back(IndexAt(x, y));
    }
    Bytes zlib = {0x78, 0x01, 0x01};  // zlib header; one final stored block
    Put16Le(zlib, std::uint32_t(rows.size()));
    Put16Le(zlib, ~std::uint32_t(rows.size()) & 0xFFFF);
    Append(zlib, rows);
    Put32Be(zlib, Adler32(rows));
    out.pixels = b.size() + 8;
    PutPngChunk(b, "IDAT", zlib);
    out.pixelsEnd = b.size() - 4;
    PutPngChunk(b, "IEND", {});
    return out;
}

// The same PNG declaring other sides, its header checksum made right again so
// that only the size is wrong.
Bytes PngClaiming(Bytes png, std::uint32_t width, std::uint32_t height) {
    Patch32Be(png, kPngIhdrData, width);
    Patch32Be(png, kPngIhdrData + 4, height);
    Patch32Be(png, kPngIhdrData + 13, Crc32(png.data() + kPngIhdrData - 4, 17));
    return png;
}

// A 16 x 16 PNG with a text chunk after IHDR that claims nearly 2 GiB, the
// rest of the file lying inside the claim: libpng allocates a text chunk's
// claimed length before reading it, so Qt's reader takes the 2 GiB just to
// tell the picture's size.
Bytes PngWithHugeTextChunk() {
    const Bytes png = Png(16, 16).bytes;
    const auto afterIhdr = png.begin() + std::ptrdiff_t(kPngIhdrData + 13 + 4);  // its data and checksum
    Bytes out(png.begin(), afterIhdr);
    Put32Be(out, 0x7DFFF625);
    Append(out, "tEXt");
    Append(out, std::string_view("Comment\0", 8));
    out.insert(out.end(), afterIhdr, png.end());
    return out;
}

Bytes Cut(const Bytes& bytes, std::size_t length) { return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(length)); }

Bytes RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes) byte = std::uint8_t(random());
    return bytes;
}

class Writer {
public:
    explicit Writer(fs::path folder) : folder_(std::move(folder)) {}

    void Write(const std::string& name, const Bytes& bytes) {
        const fs::path path = folder_ / name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!file.flush()) {
            std::fprintf(stderr, "Cannot write %s\n", path.c_str());
            ok_ = false;
            return;
        }
        std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
    }

    // The picture cut inside its header, inside its palette or tables, and inside its pixel data.
    void WriteCuts(const std::string& stem, const std::string& extension, const Layout& picture) {
        Write(stem + "-cut-in-header." + extension, Cut(picture.bytes, picture.tables / 2 + 1));
        Write(stem + "-cut-in-" + (extension == "jpg" ? "tables." : "palette.") + extension,
              Cut(picture.bytes, (picture.tables + picture.tablesEnd) / 2));
        Write(stem + "-cut-in-pixel-data." + extension, Cut(picture.bytes, (picture.pixels + picture.pixelsEnd) / 2));
    }

    bool Ok() const { return ok_; }

private:
    fs::path folder_;
    bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code error;
    fs::create_directories(folder, error);
    Writer out(folder);

    const std::vector<std::string> extensions = {"bmp", "gif", "jpg", "jpeg", "png", "xqi"};
    unsigned seed = 1;
    for (const std::string& extension : extensions) {
        // The extension is in the stem too, so every file gets an output name of its own.
        out.Write("empty-" + extension + "." + extension, {});
        out.Write("random-bytes-" + extension + "." + extension, RandomBytes(2048, seed++));
    }
    Bytes text;
    Append(text, "This is a text file with a picture's name.\nIt holds no picture at all.\n");
    for (const std::string extension : {"bmp", "gif", "jpg", "png"}) out.Write("text-" + extension + "." + extension, text);

    const Layout bmp8 = Bmp(32, 32, 8);
    const Layout bmp24 = Bmp(16, 16, 24);
    out.WriteCuts("bmp-8-bit", "bmp", bmp8);
    out.Write("bmp-24-bit-cut-in-pixel-data.bmp", Cut(bmp24.bytes, (bmp24.pixels + bmp24.pixelsEnd) / 2));
    out.WriteCuts("gif", "gif", Gif(32, 32));
    out.WriteCuts("jpeg", "jpg", Jpeg(64, 64));
    const Layout png = Png(32, 32);
    out.WriteCuts("png", "png", png);

    // Valid 16 x 16 24-bit BMPs, but for one header field.
    constexpr std::size_t kBmpPixelOffset = 10;
    constexpr std::size_t kBmpWidth = 18;
    constexpr std::size_t kBmpHeight = 22;
    const auto bmpWith = [&](std::size_t field, std::uint32_t value) {
        Bytes bytes = bmp24.bytes;
        Patch32Le(bytes, field, value);
        return bytes;
    };
    Bytes huge = bmpWith(kBmpWidth, 100000);
    Patch32Le(huge, kBmpHeight, 100000);
    out.Write("bmp-claims-100000x100000.bmp", huge);
    out.Write("bmp-height-int32-min.bmp", bmpWith(kBmpHeight, 0x80000000u));
    out.Write("bmp-pixel-offset-past-end.bmp", bmpWith(kBmpPixelOffset, 1u << 20));
    out.Write("bmp-65521x16-wider-than-xqi.bmp", bmpWith(kBmpWidth, 65521));
    out.Write("bmp-16x2801-taller-than-xqi.bmp", bmpWith(kBmpHeight, 2801));

    // A 16 x 16 image on a huge logical screen, which the decoder would fill
    // whole: at 65535 x 2800 that is 733 MB, within its allocation limit.
    const auto gifOnScreen = [](std::uint32_t width, std::uint32_t height) {
        Bytes bytes = Gif(16, 16).bytes;
        Patch16Le(bytes, 6, width);
        Patch16Le(bytes, 8, height);
        return bytes;
    };
    out.Write("gif-screen-65535x65535.gif", gifOnScreen(65535, 65535));
    out.Write("gif-screen-65535x2800-image-16x16.gif", gifOnScreen(65535, 2800));

    Bytes jpegFrame = Jpeg(16, 16).bytes;
    constexpr std::size_t kJpegFrameHeight = 7;  // after SOI, the marker, the length and the precision
    Patch16Be(jpegFrame, kJpegFrameHeight, 65535);
    Patch16Be(jpegFrame, kJpegFrameHeight + 2, 65535);
    out.Write("jpeg-sof-65535x65535.jpg", jpegFrame);

    out.Write("png-ihdr-100000x100000.png", PngClaiming(Png(16, 16).bytes, 100000, 100000));
    out.Write("png-text-chunk-claims-2-gib.png", PngWithHugeTextChunk());

    // Size marker, 65520 x 2800, then straight to the sequence end: no slices.
    out.Write("xqi-claims-65520x2800-without-slices.xqi",
              {0x00, 0x00, 0x01, 0xB2, 0xFF, 0xF0, 0x0A, 0xF0, 0x00, 0x00, 0x01, 0xB7});
    return out.Ok() ? 0 : 1;
}
