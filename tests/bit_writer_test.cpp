/*
 * Checks that a bit writer packs fields of varying width into bytes, collects them in a buffer and
 * passes them to a sink. A typical test resets the writer, writes fields, flushes and compares
 * what the recording sink received, both the bytes and how they were divided into writes. A flush
 * leaves the bits of an unfinished byte in the writer, so tests pad first or read those bits from
 * the writer itself. Two tests build their expected bytes by a simpler route and compare the
 * results.
 */
#include "encoder/bit_writer.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/bit_strings.h"

namespace ruvelo {
namespace {

using testing::BitsWrittenBy;
using testing::RecordingSink;

TEST(BitWriter, WritesFieldsMostSignificantBitFirst) {
    RecordingSink sink;
    BitWriter writer(sink);
    ResetOutput(writer);
    WriteBits(writer, 0x1B2, 32);
    FlushOutput(writer);
    EXPECT_EQ(sink.bytes, (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB2}));
}

// Callers may pass negative numbers unmasked: -3 is 0xFFFFFFFD, and only its low eight bits,
// 11111101, may come out. Stray high bits would otherwise spoil bits already pending.
TEST(BitWriter, IgnoresValueBitsAboveCountAndNonPositiveCounts) {
    EXPECT_EQ(BitsWrittenBy([](BitWriter& w) { WriteBits(w, std::uint32_t(-3), 8); }), "11111101");
    EXPECT_EQ(BitsWrittenBy([](BitWriter& w) { WriteBits(w, 0b1011, 2); }), "11");
    EXPECT_EQ(BitsWrittenBy([](BitWriter& w) {
                  WriteBits(w, 1, 0);
                  WriteBits(w, 1, -4);
              }),
              "");
}

// Padding after a whole byte adds nothing, and after three bits it adds five zeros.
TEST(BitWriter, PadToByteCompletesOnlyAPartialByte) {
    EXPECT_EQ(BitsWrittenBy([](BitWriter& w) {
                  WriteBits(w, 0xAB, 8);
                  PadToByte(w);
              }),
              "10101011");
    EXPECT_EQ(BitsWrittenBy([](BitWriter& w) {
                  WriteBits(w, 0b101, 3);
                  PadToByte(w);
              }),
              "10100000");
}

// The low 11 bits of 0xFFF are eleven ones: 0xFF goes out and 111 stays pending. Padding makes
// that 11100000, or 0xE0, and the second flush sends this byte alone without repeating the first.
TEST(BitWriter, FlushWritesOnlyCompletedBytesAndKeepsPendingBits) {
    RecordingSink sink;
    BitWriter writer(sink);
    ResetOutput(writer);
    WriteBits(writer, 0xFFF, 11);  // one byte and three bits
    FlushOutput(writer);
    EXPECT_EQ(sink.bytes, std::vector<std::uint8_t>{0xFF});
    PadToByte(writer);
    FlushOutput(writer);
    EXPECT_EQ(sink.bytes, (std::vector<std::uint8_t>{0xFF, 0xE0}));
    EXPECT_EQ(sink.writeSizes, (std::vector<std::size_t>{1, 1}));
}

TEST(BitWriter, FullBufferGoesOutInOneWriteAndRefillsFromTheStart) {
    RecordingSink sink;
    BitWriter writer(sink);
    ResetOutput(writer);
    FlushOutput(writer);
    EXPECT_EQ(sink.writeSizes, std::vector<std::size_t>{0}) << "an empty flush writes 0 bytes";

    for (std::size_t i = 0; i < kOutputBufferSize - 1; ++i) WriteBits(writer, std::uint32_t(i), 8);
    EXPECT_EQ(sink.writeSizes.size(), 1u) << "nothing written before the buffer is full";
    // The write that fills the last place sends the buffer at once, without waiting for another
    // byte or a flush.
    WriteBits(writer, 0x5A, 8);
    ASSERT_EQ(sink.writeSizes, (std::vector<std::size_t>{0, kOutputBufferSize}));
    WriteBits(writer, 0xC3, 8);
    FlushOutput(writer);
    // A single byte in the last write shows that filling began again at the start of the buffer.
    EXPECT_EQ(sink.writeSizes.back(), 1u);
    EXPECT_EQ(sink.bytes[kOutputBufferSize - 1], 0x5A);
    EXPECT_EQ(sink.bytes.back(), 0xC3);
}

TEST(BitWriter, ResetDropsBufferedBytes) {
    RecordingSink sink;
    BitWriter writer(sink);
    // Sixteen bits make two whole bytes with nothing pending, so this covers the buffered bytes
    // only.
    WriteBits(writer, 0xFFFF, 16);
    ResetOutput(writer);
    WriteBits(writer, 0x12, 8);
    FlushOutput(writer);
    EXPECT_EQ(sink.bytes, std::vector<std::uint8_t>{0x12});
}

// The failure is sticky: once a write has been refused, each later flush reports false too, so
// checking the last flush is enough to learn of lost output.
TEST(BitWriter, RemembersAFailedWrite) {
    RecordingSink sink;
    sink.acceptWrites = false;
    BitWriter writer(sink);
    ResetOutput(writer);
    WriteBits(writer, 1, 8);
    EXPECT_FALSE(FlushOutput(writer));
    sink.acceptWrites = true;
    EXPECT_FALSE(FlushOutput(writer)) << "a later good write does not hide the lost bytes";
}

TEST(BitWriter, WriteBytesStoresAsEightBitFieldsWouldAcrossFullBuffers) {
    // The 0xAB written first shifts everything by one byte. So the third count stays inside one
    // buffer, the fourth runs one byte over, and the last fills three buffers and leaves 18 bytes.
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, kOutputBufferSize - 3, kOutputBufferSize,
                              3 * kOutputBufferSize + 17}) {
        std::vector<std::uint8_t> bytes(count);
        // The pattern repeats only every 256 bytes, so a byte dropped or moved by a few places
        // shows.
        for (std::size_t i = 0; i < count; ++i) bytes[i] = std::uint8_t(i * 31 + 7);
        RecordingSink expected;
        BitWriter fields(expected);
        ResetOutput(fields);
        WriteBits(fields, 0xAB, 8);
        for (std::uint8_t byte : bytes) WriteBits(fields, byte, 8);
        FlushOutput(fields);
        RecordingSink sink;
        BitWriter writer(sink);
        ResetOutput(writer);
        WriteBits(writer, 0xAB, 8);
        WriteBytes(writer, bytes.data(), count);
        FlushOutput(writer);
        // The division into writes must match as well, not just the bytes.
        EXPECT_EQ(sink.writeSizes, expected.writeSizes) << count << " bytes";
        EXPECT_TRUE(sink.bytes == expected.bytes) << count << " bytes";
    }
}

// The writer packs whole bytes at a time; it must agree with the plain
// definition, one bit at a time, for any sequence of fields.
TEST(BitWriter, MatchesBitAtATimeDefinitionOnRandomFields) {
    // A fixed seed gives the same fields on every run, so a failure can be repeated.
    std::mt19937 random(20261221);
    RecordingSink sink;
    BitWriter writer(sink);
    ResetOutput(writer);
    std::vector<std::uint8_t> expected;
    std::uint8_t accumulator = 0;
    int bitsLeft = 8;
    for (int field = 0; field < 1'000'000; ++field) {
        // Widths run from 1 to 32. The value is left unmasked, so its bits above the width are
        // random and must be ignored.
        const int count = int(random() % 32) + 1;
        const std::uint32_t value = random();
        WriteBits(writer, value, count);
        for (int b = count - 1; b >= 0; --b) {
            accumulator = std::uint8_t(accumulator << 1 | ((value >> b) & 1));
            if (--bitsLeft == 0) {
                expected.push_back(accumulator);
                bitsLeft = 8;
            }
        }
    }
    FlushOutput(writer);
    ASSERT_EQ(sink.bytes.size(), expected.size());
    EXPECT_TRUE(sink.bytes == expected);
    // bitsLeft lies between 1 and 8 here. With 5 places still free, 3 bits are pending; with 8
    // free, none are.
    EXPECT_EQ(writer.pendingBits, 8 - bitsLeft);
    // The last write is left out because the flush may send a partly filled buffer.
    for (std::size_t i = 0; i + 1 < sink.writeSizes.size(); ++i) EXPECT_EQ(sink.writeSizes[i], kOutputBufferSize);
}

}  // namespace
}  // namespace ruvelo
