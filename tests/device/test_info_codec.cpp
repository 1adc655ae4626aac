// Information and settings block codecs, key-map / LED / knob codecs: literal bytes in, values
// out, only the intended bytes changed.
#include "device/protocol/InfoCodec.h"
#include "device/protocol/KeyMapCodec.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

namespace kivo::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a zero-filled block and sets the listed offsets, so a test names just the bytes it cares
// about. Offsets are not checked and must be below size.
Bytes Block(std::initializer_list<std::pair<size_t, uint8_t>> bytes, size_t size = kInfoBytes) {
    Bytes block(size, 0);
    for (const auto& [at, value] : bytes)
        block[at] = value;
    return block;
}

TEST(InfoCodec, LayoutOneBlock) {
    // Byte 8 selects the layout. The firmware is stored low byte first, so 0x20 and 0x01 at 6 and
    // 7 read as 0x120. Bytes 31 and 37 are set on purpose, to show that layout 1 ignores them as
    // matrix and knob flags.
    const Bytes block = Block({{6, 0x20},
                               {7, 0x01},
                               {8, 1},
                               {13, 16},
                               {16, 5},
                               {17, 4},
                               {19, 1},
                               {21, 6},
                               {22, 3},
                               {25, 1},
                               {27, 7},
                               {28, 2},
                               {31, 9},
                               {37, 1}});
    DeviceInfo info;
    ASSERT_TRUE(ParseDeviceInfo(block, InfoVariant::Standard, info));
    EXPECT_EQ(info.layoutVersion, 1);
    EXPECT_EQ(info.firmware, 0x120);
    EXPECT_EQ(info.macroUnits, 16);
    EXPECT_EQ(info.groupABrightnessMax, 5);
    EXPECT_EQ(info.groupASpeedMax, 4);
    EXPECT_TRUE(info.groupBPresent);
    EXPECT_EQ(info.groupBBrightnessMax, 6);
    EXPECT_EQ(info.groupBSpeedMax, 3);
    EXPECT_TRUE(info.groupCPresent);
    EXPECT_EQ(info.groupCBrightnessMax, 7);
    EXPECT_EQ(info.groupCSpeedMax, 2);
    // Layout-2-only fields read as absent even when the bytes are set.
    EXPECT_FALSE(info.matrixPresent);
    EXPECT_FALSE(info.knobPresent);
}

TEST(InfoCodec, LayoutTwoBlock) {
    // Layout 2 moves group B's maxima from 21 and 22 to 22 and 23, and group C's from 27 and 28 to
    // 28 and 29. The 99 at byte 21 is a decoy: a parser using layout 1 offsets would return it as
    // group B's brightness.
    const Bytes block = Block({{6, 0x15},
                               {7, 0x01},
                               {8, 2},
                               {19, 1},
                               {21, 99},
                               {22, 6},
                               {23, 3},
                               {25, 1},
                               {28, 7},
                               {29, 2},
                               {31, 1},
                               {35, 8},
                               {36, 5},
                               {37, 1}});
    DeviceInfo info;
    ASSERT_TRUE(ParseDeviceInfo(block, InfoVariant::Standard, info));
    EXPECT_EQ(info.layoutVersion, 2);
    EXPECT_EQ(info.firmware, 0x115);
    EXPECT_EQ(info.groupBBrightnessMax, 6);
    EXPECT_EQ(info.groupBSpeedMax, 3);
    EXPECT_EQ(info.groupCBrightnessMax, 7);
    EXPECT_EQ(info.groupCSpeedMax, 2);
    EXPECT_TRUE(info.matrixPresent);
    EXPECT_EQ(info.groupDBrightnessMax, 8);
    EXPECT_EQ(info.groupDSpeedMax, 5);
    EXPECT_TRUE(info.knobPresent);
}

TEST(InfoCodec, ModelKnobTakesGroupBFromOtherBytes) {
    struct Case {
        const char* name;
        Bytes block;
        int brightness, speed, byte20;
    };
    // Group B's brightness comes from byte 21 in layout 1 but from byte 31 in layout 2; its speed
    // is at byte 22 in both. The 9 at offset 20 must not appear in byte20, which is expected to be
    // 1.
    const Case cases[] = {
        {"layout 1", Block({{8, 1}, {19, 1}, {20, 9}, {21, 5}, {22, 4}, {23, 1}}), 5, 4, 1},
        {"layout 2", Block({{8, 2}, {19, 1}, {20, 9}, {22, 4}, {23, 1}, {31, 5}, {37, 1}}), 5, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceInfo info;
        ASSERT_TRUE(ParseDeviceInfo(c.block, InfoVariant::Knob, info));
        EXPECT_EQ(info.groupBBrightnessMax, c.brightness);
        EXPECT_EQ(info.groupBSpeedMax, c.speed);
        EXPECT_EQ(info.byte20, c.byte20);
        // Byte 31 is the brightness maximum here, not a matrix screen.
        EXPECT_FALSE(info.matrixPresent);
    }
    DeviceInfo info;
    // The knob flag at byte 37 is still read in this variant when the layout is 2.
    ASSERT_TRUE(ParseDeviceInfo(Block({{8, 2}, {31, 5}, {37, 1}}), InfoVariant::Knob, info));
    EXPECT_TRUE(info.knobPresent);
}

TEST(InfoCodec, ShortOrZeroedBlockIsRejected) {
    DeviceInfo info;
    // A marker value: a rejected block must leave the caller's structure as it was, which the last
    // check confirms.
    info.firmware = 0x999;
    // This block has the full length, so the zeros themselves cause the refusal. In the next one
    // byte 8 is valid, so its length of 55 does.
    EXPECT_FALSE(ParseDeviceInfo(Bytes(kInfoBytes, 0), InfoVariant::Standard, info));
    EXPECT_FALSE(ParseDeviceInfo(Block({{8, 2}}, 55), InfoVariant::Standard, info));
    EXPECT_FALSE(ParseDeviceInfo({}, InfoVariant::Standard, info));
    EXPECT_EQ(info.firmware, 0x999);
}

TEST(InfoCodec, FirmwareTextAndCheck) {
    EXPECT_EQ(FirmwareText(0x115), "115");
    // The text is the number in lower-case hexadecimal, without a prefix.
    EXPECT_EQ(FirmwareText(0x1A0), "1a0");
    std::string major, minor;
    SplitVersion("115", major, minor);
    EXPECT_EQ(major + "." + minor, "1.15");
    // The major part is the first digit and the minor part the last two, so the 2 in the middle of
    // 1234 is dropped. Shorter texts are filled with zeros: "5" becomes 0.05.
    SplitVersion("1234", major, minor);
    EXPECT_EQ(major + "." + minor, "1.34");
    SplitVersion("5", major, minor);
    EXPECT_EQ(major + "." + minor, "0.05");
    SplitVersion("", major, minor);
    EXPECT_EQ(major + "." + minor, "0.00");

    struct Case {
        const char* minimum;
        int link;
        const char* version;
        FirmwareState state;
    };
    // The minimum applies on link 0 (the cable) in every row.
    const Case cases[] = {
        {"116", 0, "115", FirmwareState::UpdateNeeded}, {"116", 0, "116", FirmwareState::Current},
        {"116", 0, "120", FirmwareState::Current},      {"116", 1, "115", FirmwareState::Unknown},
        {"", 0, "100", FirmwareState::Unknown},         {"116", 0, "", FirmwareState::UpdateNeeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.minimum) + "/" + std::to_string(c.link) + "/" + c.version);
        // A version equal to the minimum is current. An empty version counts as too old when a
        // minimum applies, while an empty minimum or link 1 gives no verdict.
        EXPECT_EQ(CheckFirmware(c.minimum, 0, c.link, c.version), c.state);
    }
}

// A block with one value in each byte. A non-zero background makes an unwanted write of 0 visible
// too.
SettingsBlock Filled(uint8_t value) {
    SettingsBlock block;
    block.fill(value);
    return block;
}

TEST(SettingsCodec, SystemOptionsAtTheLayoutsPositions) {
    struct Case {
        const char* name;
        int layout;
        size_t base, sleep;
    };
    // Layouts 0 and 1 share their offsets. Layout 2 moves the five option bytes up by 9 and the
    // sleep time by 11, so the gap between them is wider.
    const Case cases[] = {{"layout 0", 0, 29, 35}, {"layout 1", 1, 29, 35}, {"layout 2", 2, 38, 46}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBlock block = Filled(0xEE);
        SystemOptions options;
        options.gameMode = 1;
        options.macMode = 0;
        options.lockWin = 1;
        options.wasdMode = 0;
        options.keyResponse = 4;
        options.sleepSeconds = 600;
        PutSystemOptions(block, c.layout, options);
        SettingsBlock expected = Filled(0xEE);
        expected[c.base] = 1;
        expected[c.base + 1] = 0;
        expected[c.base + 2] = 1;
        expected[c.base + 3] = 0;
        expected[c.base + 4] = 4;
        // The sleep time takes three bytes, low byte first: 600 is 0x000258, stored as 0x58, 0x02,
        // 0x00.
        expected[c.sleep] = 0x58;
        expected[c.sleep + 1] = 0x02;
        expected[c.sleep + 2] = 0x00;
        // Comparing whole blocks also proves that the bytes between the options and the sleep
        // time, such as 34 in layout 1, keep their 0xEE.
        EXPECT_EQ(block, expected);
        EXPECT_EQ(ReadSystemOptions(block, c.layout), options);
    }
}

TEST(SettingsCodec, SleepTimeIsClampedAndFlagsAreBits) {
    SettingsBlock block{};
    SystemOptions options;
    // A flag is stored as 0 or 1, so 7 becomes 1 at byte 30, which is base 29 plus 1.
    options.macMode = 7;
    // Too large for three bytes. It must become 0xFFFFFF; merely cutting off the top byte would
    // store 0x345678.
    options.sleepSeconds = 0x12345678;
    PutSystemOptions(block, 1, options);
    EXPECT_EQ(block[30], 1);
    EXPECT_EQ(block[35], 0xFF);
    EXPECT_EQ(block[36], 0xFF);
    EXPECT_EQ(block[37], 0xFF);
    // Negative times become 0. The block still holds 0xFF from the previous write, so the zeros
    // must be written now.
    options.sleepSeconds = -5;
    PutSystemOptions(block, 1, options);
    EXPECT_EQ(block[35], 0);
    EXPECT_EQ(block[37], 0);
}

TEST(SettingsCodec, ZoneModesAndMirror) {
    SettingsBlock block{};
    block[2] = 35;
    block[12] = 4;
    block[21] = 7;
    // Byte 2 gives the first value, byte 21 the second and byte 12 the third. A 35 in byte 2 is
    // reported as 128, while the 29 set next passes through unchanged.
    EXPECT_EQ(ReadZoneModes(block), (ZoneModes{128, 7, 4}));
    block[2] = 29;
    EXPECT_EQ(ReadZoneModes(block).zone0, 29);

    DeviceInfo info;
    info.layoutVersion = 1;
    info.groupASpeedMax = 4;
    info.groupBSpeedMax = 5;
    info.groupCSpeedMax = 6;
    info.groupDSpeedMax = 7;
    block[4] = 1;  // group A speed byte
    block[14] = 9; // group B, above its maximum
    block[23] = 2; // group C
    block[32] = 3; // group D: layout 1 has none
    // The mirror replaces each speed by its maximum minus the speed: group A gives 4 - 1 = 3 and
    // group C 6 - 2 = 4. Group B's 9 exceeds its maximum of 5 and gives 0 instead of a negative
    // number. Byte 32 is copied unchanged in layout 1.
    const SettingsBlock mirror = MirrorOf(block, info);
    EXPECT_EQ(mirror[4], 3);
    EXPECT_EQ(mirror[14], 0);
    EXPECT_EQ(mirror[23], 4);
    EXPECT_EQ(mirror[32], 3);
    info.layoutVersion = 2;
    // Layout 2 has group D, so the same byte is now mirrored: 7 - 3 = 4.
    EXPECT_EQ(MirrorOf(block, info)[32], 4);
}

TEST(SettingsCodec, Battery) {
    int level = -1, charging = -1;
    // A level of 0 is refused as no valid reading, and a single byte is too short. Both leave the
    // outputs at -1.
    EXPECT_FALSE(ParseBattery(Bytes{0, 1}, level, charging));
    EXPECT_FALSE(ParseBattery(Bytes{50}, level, charging));
    EXPECT_EQ(level, -1);
    // Bytes after the first two are accepted and ignored.
    EXPECT_TRUE(ParseBattery(Bytes{80, 1, 0}, level, charging));
    EXPECT_EQ(level, 80);
    EXPECT_EQ(charging, 1);
}

TEST(KeyMapCodec, LayerCommands) {
    const uint8_t defaults[] = {0x16, 0x17, 0x18, 0x19};
    // Read and write commands alternate, so layer n reads with 0x1A + 2n and writes with the
    // number after it. The default-map commands are consecutive instead.
    const uint8_t reads[] = {0x1A, 0x1C, 0x1E, 0x20};
    const uint8_t writes[] = {0x1B, 0x1D, 0x1F, 0x21};
    for (int layer = 0; layer < kLayers; ++layer) {
        EXPECT_EQ(DefaultMapCommand(layer), defaults[layer]);
        EXPECT_EQ(ReadMapCommand(layer), reads[layer]);
        EXPECT_EQ(WriteMapCommand(layer), writes[layer]);
    }
}

TEST(KeyMapCodec, PositionMapsFromTheDefaultLayer) {
    LayerMap layer{};
    // Each position takes three bytes, so position 127 starts at offset 381.
    const auto put = [&layer](int position, uint8_t a, uint8_t b, uint8_t c) {
        layer[static_cast<size_t>(position) * 3] = a;
        layer[static_cast<size_t>(position) * 3 + 1] = b;
        layer[static_cast<size_t>(position) * 3 + 2] = c;
    };
    put(0, 0x10, 0x04, 0x00); // left Alt
    put(1, 0x10, 0x00, 0x04); // A
    put(2, 0x10, 0x05, 0x00); // two modifiers: no code
    put(3, 0x50, 0x02, 0x00); // Fn
    put(4, 0x30, 0xE9, 0x00); // media: no code
    put(127, 0x10, 0x00, 0x29);
    const PositionMaps maps = BuildPositionMaps(layer);
    // With type 0x10, a lone modifier bit maps to 224 plus its bit number: 0x04 is bit 2, giving
    // 226. Otherwise the third byte is the code. Fn is given 240. Positions 2 and 4, and the
    // untouched zero entries, yield nothing.
    const std::map<int, int> expected{{0, 226}, {1, 4}, {3, 240}, {127, 0x29}};
    EXPECT_EQ(maps.codeOfPosition, expected);
    EXPECT_EQ(maps.positionOfCode.at(226), 0);
    EXPECT_EQ(maps.positionOfCode.at(240), 3);
    EXPECT_EQ(maps.positionOfCode.size(), 4u);
}

TEST(KeyMapCodec, LedMapsWithPseudoCodes) {
    // Filled with kNoLed so that positions not set below have no LED. A zero fill would name LED 0
    // instead.
    std::vector<uint8_t> table(kLedTableBytes, kNoLed);
    table[0] = 5;
    table[1] = 6;
    table[2] = 7; // position without a key code
    const std::map<int, int> codes{{0, 4}, {1, 5}};
    LedMaps maps = BuildLedMaps(table, codes, {});
    // LED 7 is missing from both maps because its position has no key code.
    EXPECT_EQ(maps.ledOfCode, (std::map<int, int>{{4, 5}, {5, 6}}));
    EXPECT_EQ(maps.codeOfLed, (std::map<int, int>{{5, 4}, {6, 5}}));

    // Light bars where the last overlaps the middle one: the later assignment wins.
    maps = BuildLedMaps(table, codes, {{300, 308, 87}, {310, 333, 96}, {332, 340, 120}});
    EXPECT_EQ(maps.ledOfCode.at(300), 87);
    EXPECT_EQ(maps.ledOfCode.at(333), 121);
    EXPECT_EQ(maps.codeOfLed.at(119), 333);
    EXPECT_EQ(maps.codeOfLed.at(121), 333);
    maps = BuildLedMaps(table, codes, {{300, 326, 80}});
    // The last code is included: 326 is 26 after 300, so its LED is 80 + 26 = 106, and 327 has
    // none.
    EXPECT_EQ(maps.ledOfCode.at(326), 106);
    EXPECT_EQ(maps.ledOfCode.count(327), 0u);
}

TEST(KeyMapCodec, KnobPositionsAndComposedLayer) {
    // 200 is not a valid position and becomes -1, as do entries that a short list leaves out.
    EXPECT_EQ(ParseKnobPositions(std::vector<uint8_t>{84, 85, 200}), (std::array<int, 3>{84, 85, -1}));
    EXPECT_EQ(ParseKnobPositions(std::vector<uint8_t>{1}), (std::array<int, 3>{1, -1, -1}));

    LayerMap defaults;
    defaults.fill(0x11);
    const LayerMap layer =
        ComposeLayer(defaults, {{17, {0x10, 0x00, 0x04}}, {128, {1, 2, 3}}, {-1, {1, 2, 3}}});
    LayerMap expected = defaults;
    // Position 17 starts at offset 17 * 3 = 51. The entries for 128 and -1 lie outside the layer
    // and are ignored, so the other bytes keep the default 0x11.
    expected[51] = 0x10;
    expected[52] = 0x00;
    expected[53] = 0x04;
    EXPECT_EQ(layer, expected);
}

TEST(KeyMapCodec, SingleEntryWritePayload) {
    struct Row {
        const char* name;
        int layer, position;
        std::vector<uint8_t> head; // the first 11 bytes; empty: refused
    };
    // Bytes 2 and 3 hold the offset, low byte first: position 17 gives 51, or 0x33, and position
    // 127 gives 381, or 0x017D, sent as 0x7D and 0x01. Byte 4 is the entry's length of 3, and the
    // entry starts at byte 8. Byte 1 is the layer's write command.
    const Row rows[] = {
        {"position 0 of layer 0", 0, 0, {0xAA, 0x1B, 0x00, 0x00, 0x03, 0, 0, 0, 0x10, 0x00, 0x04}},
        {"position 17 of layer 2", 2, 17, {0xAA, 0x1F, 0x33, 0x00, 0x03, 0, 0, 0, 0x10, 0x00, 0x04}},
        {"offset above 255", 3, 127, {0xAA, 0x21, 0x7D, 0x01, 0x03, 0, 0, 0, 0x10, 0x00, 0x04}},
        {"position 128", 0, 128, {}},
        {"position -1", 0, -1, {}},
        {"layer 4", 4, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> payload = EntryWritePayload(row.layer, row.position, {0x10, 0x00, 0x04});
        // An empty head marks a row that must be refused, and refusal is shown by an empty
        // payload.
        if (row.head.empty()) {
            EXPECT_TRUE(payload.empty());
            continue;
        }
        ASSERT_EQ(payload.size(), 64u);
        EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 11), row.head);
        // The head covers the first 11 bytes; the remaining 53 must be zero.
        EXPECT_TRUE(std::all_of(payload.begin() + 11, payload.end(), [](uint8_t b) { return b == 0; }));
    }
}

} // namespace
} // namespace kivo::protocol
