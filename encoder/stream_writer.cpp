/*
 * Writes what surrounds the slices through the caller's BitWriter: the header before them, the end
 * code after.
 */
#include "encoder/stream_writer.h"

namespace ruvelo {

void WriteStreamHeader(BitWriter& bits, int width, int height, const Palette* palette) {
    WriteBits(bits, kUserDataStartCode, 32);
    WriteBits(bits, static_cast<std::uint32_t>(width), 16);
    WriteBits(bits, static_cast<std::uint32_t>(height), 16);
    if (palette == nullptr) return;
    // Same start code as the size, so the palette has to follow it.
    WriteBits(bits, kUserDataStartCode, 32);
    for (std::uint32_t word : *palette) WriteBits(bits, word, 32);
}

void WriteStreamEnd(BitWriter& bits) {
    PadToByte(bits);
    WriteBits(bits, kSequenceEndCode, 32);
}

}  // namespace ruvelo
