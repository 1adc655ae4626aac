// Light codecs: the light groups of the settings block, the slot tables, the live-colour scale
// and RGB565, with literal bytes; only the intended bytes change.
#include "device/protocol/LightCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::protocol {
namespace {

// A settings block whose every byte is its own index, so an unintended change shows.
SettingsBlock Numbered() {
    // The 64 values run from 0x80 to 0xBF without wrapping. None repeats, and none equals a byte
    // that the group rows below expect, so a skipped write cannot look like a correct one.
    SettingsBlock block{};
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(0x80 + i);
    return block;
}

// Each group has its own pair of maxima, so clamping against the wrong group's limits gives a
// different byte.
DeviceInfo Info(int layout) {
    DeviceInfo info;
    info.layoutVersion = layout;
    info.groupABrightnessMax = 5;
    info.groupASpeedMax = 4;
    info.groupBBrightnessMax = 6;
    info.groupBSpeedMax = 3;
    info.groupCBrightnessMax = 7;
    info.groupCSpeedMax = 2;
    info.groupDBrightnessMax = 9;
    info.groupDSpeedMax = 8;
    return info;
}

struct GroupCase {
    const char* name;
    int zone;
    int layout;
    LightParams params;
    size_t at;                     // first byte of the group
    std::vector<uint8_t> expected; // nine group bytes
    // Byte 10 lies just behind group A and holds the slot number, which is why it is checked apart
    // from the nine group bytes.
    int slotByte;                  // byte 10 afterwards, -1: unchanged
};

// Speed is stored reversed, as maximum minus speed: in the first row 4 - 1 = 3, and a clamped 30
// gives 4 - 4 = 0. Colours hold red in the low byte and are written red, green, blue, so
// 0x00332211 becomes 11 22 33. Modes from 128 up are stored as 0xFD with mode - 128 in byte 10, so
// mode 130 gives slot 2.
TEST(LightCodec, FillsTheZonesGroupAndNothingElse) {
    const GroupCase cases[] = {
        {"zone 0 mode 3", 0, 1, {3, 4, 1, 1, 0, 0x00332211}, 1, {0, 3, 4, 3, 1, 0, 0x11, 0x22, 0x33}, -1},
        {"zone 2 is group B", 2, 1, {2, 6, 3, 0, 7, 0x000000FF}, 11, {0, 2, 6, 0, 0, 7, 0xFF, 0, 0}, -1},
        {"zone 1 is group C", 1, 1, {4, 1, 0, 1, 0, 0x00FF0000}, 20, {0, 4, 1, 2, 1, 0, 0, 0, 0xFF}, -1},
        {"matrix zone at layout 2", 16, 2, {1, 9, 8, 0, 0, 0}, 29, {0, 1, 9, 0, 0, 0, 0, 0, 0}, -1},
        // The default rows hold brightness 200 and speed 3 whatever the keyboard's maxima.
        {"clamped to the maxima", 0, 1, {1, 200, 30, 1, 0, 0xFF}, 1, {0, 1, 5, 0, 1, 0, 0xFF, 0, 0}, -1},
        {"negative values clamp to 0", 0, 1, {1, -3, -2, 1, 0, 0}, 1, {0, 1, 0, 4, 1, 0, 0, 0, 0}, -1},
        {"slot 130", 0, 1, {130, 2, 1, 0, 0, 0x0000FF00}, 1, {0, 0xFD, 2, 3, 0, 0, 0, 0xFF, 0}, 2},
        {"slot 128", 0, 2, {128, 2, 1, 0, 0, 0}, 1, {0, 0xFD, 2, 3, 0, 0, 0, 0, 0}, 0},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBlock block = Numbered();
        ASSERT_TRUE(PutLightGroup(block, c.zone, c.params, Info(c.layout)));
        SettingsBlock expected = Numbered();
        for (size_t i = 0; i < c.expected.size(); ++i)
            expected[c.at + i] = c.expected[i];
        if (c.slotByte >= 0)
            expected[10] = static_cast<uint8_t>(c.slotByte);
        // The full block is compared, so a write that spills into a neighbouring group fails as
        // well.
        EXPECT_EQ(block, expected);
    }
}

TEST(LightCodec, RefusesGroupsThatDoNotExist) {
    SettingsBlock block = Numbered();
    // Group D covers bytes 29 to 37. The settings test for layout 1 finds game mode and sleep time
    // there, so a group written at that layout would overwrite them.
    EXPECT_FALSE(PutLightGroup(block, 16, {1, 1, 1, 0, 0, 0}, Info(1))); // no group D before layout 2
    EXPECT_FALSE(PutLightGroup(block, 10, {1, 1, 1, 0, 0, 0}, Info(2))); // seeded-only zone
    // A refusal must come before the first byte is written.
    EXPECT_EQ(block, Numbered());
}

// Clamping to an unknown maximum of 0 would turn the light off, so brightness 40 passes as it is.
// Speed is stored relative to its maximum and falls back to 0.
TEST(LightCodec, UnknownMaximaLeaveBrightnessAndZeroTheSpeed) {
    SettingsBlock block{};
    ASSERT_TRUE(PutLightGroup(block, 0, {1, 40, 3, 0, 0, 0}, DeviceInfo{}));
    EXPECT_EQ(block[3], 40);
    EXPECT_EQ(block[4], 0);
}

// Modes 128 to 132 use command pairs two apart: read is 0x22 + 2 x (mode - 128) and write is one
// more, so 132 gives 0x2A and 0x2B. The modes on either side get 0, meaning no command.
TEST(LightCodec, SlotCommands) {
    const std::pair<int, std::pair<int, int>> rows[] = {
        {127, {0, 0}}, {128, {0x22, 0x23}}, {129, {0x24, 0x25}}, {132, {0x2A, 0x2B}}, {133, {0, 0}}};
    for (const auto& [mode, commands] : rows) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(SlotReadCommand(mode), commands.first);
        EXPECT_EQ(SlotWriteCommand(mode), commands.second);
    }
}

// Each LED takes three bytes, red first, at 3 x its index: LED 2 starts at 6 and LED 127 at 381.
// LED 128 would start at 384, just past the end of the table.
TEST(LightCodec, ColourTableBothWays) {
    const std::vector<std::pair<int, Colour>> colours = {
        {0, 0x000000FF}, {2, 0x00332211}, {127, 0x00FFFFFF}, {128, 0x00123456}, {-1, 0x00654321}};
    const ColourTable table = EncodeColourTable(colours);
    ColourTable expected{};
    expected[0] = 0xFF;
    expected[6] = 0x11;
    expected[7] = 0x22;
    expected[8] = 0x33;
    expected[381] = expected[382] = expected[383] = 0xFF;
    EXPECT_EQ(table, expected); // LED 128 and -1 have no entry

    const auto decoded = DecodeColourTable(table);
    EXPECT_EQ(decoded[0], 0x000000FFu);
    // An LED that was given no colour reads back as black.
    EXPECT_EQ(decoded[1], 0u);
    EXPECT_EQ(decoded[2], 0x00332211u);
    EXPECT_EQ(decoded[127], 0x00FFFFFFu);
}

// The expected values fit factors of 1.5 for red, 1.3 for green and 1.2 for blue, each capped at
// 255: 200 gives 300, 260 and 240, of which the first two are capped.
TEST(LightCodec, LiveColourScaleAndCommand) {
    EXPECT_EQ(ScaleLiveColour(200, 200, 200), 0x00F0FFFFu); // (255, 255, 240)
    EXPECT_EQ(ScaleLiveColour(100, 100, 100), 0x00788296u); // (150, 130, 120)
    EXPECT_EQ(ScaleLiveColour(0, 0, 255), 0x00FF0000u);
    // Fractions are dropped, not rounded: 1.5, 1.3 and 1.2 all become 1.
    EXPECT_EQ(ScaleLiveColour(1, 1, 1), 0x00010101u);
    EXPECT_EQ(LiveColoursCommand(0), 0x36);
    EXPECT_EQ(LiveColoursCommand(1), 0x36);
    EXPECT_EQ(LiveColoursCommand(2), 0x34);
}

// Colour keeps red in its low byte, but RGB565 keeps it in the top five bits, so the channels
// change ends. Pure red becomes 0xF800 and goes out as 00 F8.
TEST(LightCodec, Rgb565LittleEndian) {
    const Colour colours[] = {0x00FFFFFF, 0x000000FF, 0x0000FF00, 0x00FF0000, 0x00000000, 0x00102030};
    const std::vector<uint8_t> frame = Rgb565Frame(colours);
    // (0x30 >> 3) << 11 | (0x20 >> 2) << 5 | (0x10 >> 3) = 0x3102
    const std::vector<uint8_t> expected = {0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07,
                                           0x1F, 0x00, 0x00, 0x00, 0x02, 0x31};
    EXPECT_EQ(frame, expected);
}

} // namespace
} // namespace kivo::protocol
