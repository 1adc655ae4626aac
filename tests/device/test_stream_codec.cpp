// The music frame: RGB565 little-endian by LED index, bounded by the keyboard's 800-byte buffer.
#include "device/protocol/StreamCodec.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <utility>
#include <vector>

namespace kivo::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(MusicFrameTest, EntriesAreRgb565LittleEndianAtTheirLed) {
    struct Row {
        const char* name;
        Colour colour;
        Bytes entry;
    };
    const Row rows[] = {
        {"white", 0xFFFFFF, {0xFF, 0xFF}},     {"half-bright white", 0x7F7F7F, {0xEF, 0x7B}},
        {"pure red", 0x0000FF, {0x00, 0xF8}},  {"pure green", 0x00FF00, {0xE0, 0x07}},
        {"pure blue", 0xFF0000, {0x1F, 0x00}}, {"black", 0, {0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::pair<int, Colour> colours[] = {{2, row.colour}};
        const Bytes frame = MusicFrame(colours, 4);
        EXPECT_EQ(frame, (Bytes{0, 0, 0, 0, row.entry[0], row.entry[1], 0, 0}));
    }
}

TEST(MusicFrameTest, LengthAndLedAreBoundedByTheFrameBuffer) {
    const std::pair<int, Colour> colours[] = {
        {-1, 0xFFFFFF}, {399, 0xFFFFFF}, {400, 0xFFFFFF}, {1000, 0xFFFFFF}};
    // More entries than the keyboard holds: cut to 400 (800 bytes); LED 399 is the last.
    const Bytes full = MusicFrame(colours, 700);
    ASSERT_EQ(full.size(), 800u);
    EXPECT_EQ(full[798], 0xFF);
    EXPECT_EQ(full[799], 0xFF);
    EXPECT_EQ(std::count(full.begin(), full.end(), 0xFF), 2);
    // LEDs beyond a shorter frame are left out, not written past it.
    const Bytes shortFrame = MusicFrame(colours, 82);
    EXPECT_EQ(shortFrame, Bytes(164, 0));
    EXPECT_TRUE(MusicFrame(colours, -5).empty());
}

TEST(MusicFrameTest, LaterColourWinsOnASharedLed) {
    const std::pair<int, Colour> colours[] = {{0, 0x0000FF}, {0, 0xFF0000}};
    EXPECT_EQ(MusicFrame(colours, 1), (Bytes{0x1F, 0x00}));
}

} // namespace
} // namespace kivo::protocol
