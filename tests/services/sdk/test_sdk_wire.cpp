// The SDK packets against literal bytes: the header, the controller data block of each protocol
// version, the mode data, the profile list and the client bodies the server parses.
#include "services/sdk/SdkWire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kivo::sdk {
namespace {

using Bytes = std::vector<uint8_t>;

// Compares the packet encoders and parsers with byte sequences written out by hand, so a change of
// layout shows even if both sides change together. Join puts the pieces of a block together, and
// SmallController supplies the one-mode, one-zone controller that those pieces describe. The same
// pieces serve both directions: they are the expected output for each protocol version and the
// input for parsing a mode update. Numbers are little endian throughout. Cut or overstated bodies
// have to be refused by the parsers.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(SdkWire, PacketHasMagicIndexIdSizeAndBody) {
    const Bytes body{0xAA, 0xBB};
    // After the magic come three 32-bit numbers: device index 2, packet id 0x041A and body size 2.
    // The size leaves out the 16 header bytes.
    EXPECT_EQ(EncodePacket(2, packet::kUpdateLeds, body),
              (Bytes{'O', 'R', 'G', 'B', 0x02, 0, 0, 0, 0x1A, 0x04, 0, 0, 0x02, 0, 0, 0, 0xAA, 0xBB}));
}

TEST(SdkWire, HeaderIsReadOnlyWithTheMagicAndWhole) {
    // Bytes 0x10, 0x27 are 0x2710, so 10 000. The header is parsed without any of that body
    // present.
    const Bytes good{'O', 'R', 'G', 'B', 0x03, 0, 0, 0, 0x4D, 0x04, 0, 0, 0x10, 0x27, 0, 0};
    const auto header = ParseHeader(good);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->deviceIndex, 3u);
    EXPECT_EQ(header->id, packet::kUpdateMode);
    EXPECT_EQ(header->size, 10000u);

    Bytes wrongMagic = good;
    wrongMagic[3] = 'C';
    EXPECT_FALSE(ParseHeader(wrongMagic));
    // One byte short of the 16 a header needs.
    EXPECT_FALSE(ParseHeader(std::span(good).first(15)));
}

// One-letter texts and mostly distinct numbers make a field that is swapped or missing easy to
// spot in the bytes. The serial is left empty, and it still takes up space in the encoded block.
// The device type is left at its default, which is written as 5.
Controller SmallController() {
    Controller controller;
    controller.name = "K";
    controller.vendor = "V";
    controller.description = "D";
    controller.version = "1";
    controller.location = "L";
    Mode mode;
    mode.name = "M";
    mode.value = 7;
    // These two flags together are the 0x11 in kModeHead.
    mode.flags = modeflag::kHasSpeed | modeflag::kHasBrightness;
    mode.speedMin = 1;
    mode.speedMax = 6;
    mode.brightnessMax = 100;
    mode.coloursMin = mode.coloursMax = 1;
    mode.speed = 3;
    // Not zero, so a version that drops brightness can be told from one that carries it.
    mode.brightness = 50;
    mode.direction = 1;
    mode.colourMode = ColourMode::ModeSpecific;
    mode.colours = {{1, 2, 3}};
    controller.modes = {mode};
    Zone zone;
    zone.name = "Z";
    zone.type = ZoneType::Matrix;
    zone.ledsMin = zone.ledsMax = zone.ledsCount = 1;
    zone.height = zone.width = 1;
    // A single cell that holds LED index 0.
    zone.matrix = {0};
    controller.zones = {zone};
    controller.leds = {{"A", 9}};
    controller.colours = {{4, 5, 6}};
    return controller;
}

// One protocol version with the whole block expected for it; the name becomes part of the test's
// name.
struct VersionRow {
    const char* name;
    uint32_t version;
    Bytes expected;
};

// Runs the same comparison once for each VersionRow below.
class ControllerData : public testing::TestWithParam<VersionRow> {};

// The pieces every version writes, and those only some do: literal bytes throughout.
const Bytes kType{0x05, 0, 0, 0};
// A text is a 16-bit length and its characters with a closing zero. The length counts that zero,
// so "K" has length 2.
const Bytes kName{0x02, 0, 'K', 0};
const Bytes kVendor{0x02, 0, 'V', 0};
// The third text is the empty serial: length 1 and its zero, three bytes in all.
const Bytes kDescriptionVersionSerialLocation{0x02, 0, 'D', 0, 0x02, 0, '1', 0, 0x01, 0, 0, 0x02, 0, 'L', 0};
// A 16-bit count of one mode, then the 32-bit index of the active mode, 0.
const Bytes kModeCountActive{0x01, 0, 0, 0, 0, 0};
// Name, value 7, flags 0x11, then the slowest and fastest speed, 1 and 6.
const Bytes kModeHead{0x02, 0, 'M', 0, 0x07, 0, 0, 0, 0x11, 0, 0, 0, 0x01, 0, 0, 0, 0x06, 0, 0, 0};
// Lowest and highest brightness, 0 and 100, which sit between the speed range and the colour range
// from version 3 on.
const Bytes kModeBrightnessRange{0, 0, 0, 0, 0x64, 0, 0, 0};
// The least and greatest number of colours, both 1, then the current speed 3.
const Bytes kModeColourRangeSpeed{0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x03, 0, 0, 0};
// The current brightness 50, apart from its range because the speed comes between them.
const Bytes kModeBrightness{0x32, 0, 0, 0};
// Direction 1, colour mode 2, a 16-bit count of one colour, then the colour as three bytes and a
// padding byte.
const Bytes kModeTail{0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x01, 0, 0x01, 0x02, 0x03, 0};
// One zone named "Z" of type 2, with its least, greatest and actual LED count all 1. The map
// length 0x0C is 12 bytes: height 4, width 4 and one cell of 4. The length does not count its own
// two bytes.
const Bytes kZone{0x01, 0, 0x02, 0, 'Z',  0, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0,
                  0x01, 0, 0,    0, 0x0C, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0,    0, 0, 0};
// A 16-bit segment count of zero, written after the zone's map from version 4 on.
const Bytes kNoSegments{0, 0};
// One LED named "A" with value 9, then separately counted colours: one, 4, 5, 6 and its padding
// byte.
const Bytes kLedsColours{0x01, 0, 0x02, 0, 'A', 0, 0x09, 0, 0, 0, 0x01, 0, 0x04, 0x05, 0x06, 0};

// The leading size counts its own four bytes. Version 0 adds up to 4 + 4 + 4 + 15 + 6 + 20 + 12 +
// 14 + 36 + 16 = 131, or 0x83. The vendor adds 4 for 0x87, brightness adds 8 + 4 for 0x93, and the
// segment count adds 2 for 0x95. Version 5 gets the version 4 block unchanged. When a piece
// changes length, the size of each row that uses it has to follow.
INSTANTIATE_TEST_SUITE_P(Versions, ControllerData,
                         testing::Values(VersionRow{"v0_no_vendor_no_brightness", 0,
                                                    Join({{0x83, 0, 0, 0},
                                                          kType,
                                                          kName,
                                                          kDescriptionVersionSerialLocation,
                                                          kModeCountActive,
                                                          kModeHead,
                                                          kModeColourRangeSpeed,
                                                          kModeTail,
                                                          kZone,
                                                          kLedsColours})},
                                         VersionRow{"v1_adds_the_vendor", 1,
                                                    Join({{0x87, 0, 0, 0},
                                                          kType,
                                                          kName,
                                                          kVendor,
                                                          kDescriptionVersionSerialLocation,
                                                          kModeCountActive,
                                                          kModeHead,
                                                          kModeColourRangeSpeed,
                                                          kModeTail,
                                                          kZone,
                                                          kLedsColours})},
                                         VersionRow{"v2_as_v1", 2,
                                                    Join({{0x87, 0, 0, 0},
                                                          kType,
                                                          kName,
                                                          kVendor,
                                                          kDescriptionVersionSerialLocation,
                                                          kModeCountActive,
                                                          kModeHead,
                                                          kModeColourRangeSpeed,
                                                          kModeTail,
                                                          kZone,
                                                          kLedsColours})},
                                         VersionRow{"v3_adds_mode_brightness", 3,
                                                    Join({{0x93, 0, 0, 0},
                                                          kType,
                                                          kName,
                                                          kVendor,
                                                          kDescriptionVersionSerialLocation,
                                                          kModeCountActive,
                                                          kModeHead,
                                                          kModeBrightnessRange,
                                                          kModeColourRangeSpeed,
                                                          kModeBrightness,
                                                          kModeTail,
                                                          kZone,
                                                          kLedsColours})},
                                         VersionRow{"v4_adds_segment_counts", 4,
                                                    Join({{0x95, 0, 0, 0},
                                                          kType,
                                                          kName,
                                                          kVendor,
                                                          kDescriptionVersionSerialLocation,
                                                          kModeCountActive,
                                                          kModeHead,
                                                          kModeBrightnessRange,
                                                          kModeColourRangeSpeed,
                                                          kModeBrightness,
                                                          kModeTail,
                                                          kZone,
                                                          kNoSegments,
                                                          kLedsColours})},
                                         VersionRow{"v5_is_answered_as_v4", 5,
                                                    Join({{0x95, 0, 0, 0},
                                                          kType,
                                                          kName,
                                                          kVendor,
                                                          kDescriptionVersionSerialLocation,
                                                          kModeCountActive,
                                                          kModeHead,
                                                          kModeBrightnessRange,
                                                          kModeColourRangeSpeed,
                                                          kModeBrightness,
                                                          kModeTail,
                                                          kZone,
                                                          kNoSegments,
                                                          kLedsColours})}),
                         [](const testing::TestParamInfo<VersionRow>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so the rows are named without blanks.
                             return std::string(info.param.name);
                         });

TEST_P(ControllerData, MatchesTheVersionsLayout) {
    // The complete block is compared, so a field that is extra, missing or out of place fails, as
    // does a wrong size.
    EXPECT_EQ(EncodeControllerData(SmallController(), GetParam().version), GetParam().expected);
}

TEST(SdkWire, ZoneWithoutMapOrWithAMapTooLargeForItsLengthWritesLengthZero) {
    Controller controller;
    Zone linear;
    linear.name = "B";
    linear.type = ZoneType::Linear;
    linear.ledsCount = linear.ledsMin = linear.ledsMax = 2;
    // A copy of the linear zone, so name and LED counts agree and the encoded zones differ in
    // their type alone.
    Zone huge = linear;
    huge.type = ZoneType::Matrix;
    huge.height = 200, huge.width = 100; // 80 008 bytes: more than 16 bits can say
    // The map is filled to the full 200 x 100 cells, so it is left out because of its encoded
    // length and not because cells are missing.
    huge.matrix.assign(20000, kNoLed);
    controller.zones = {linear, huge};
    // Version 3 writes the vendor, hence six texts, but no segment counts, so the second zone
    // follows directly on the first.
    const Bytes data = EncodeControllerData(controller, 3);
    // size, type, six empty strings, no modes, active 0, then the zones.
    const size_t zones = 4 + 4 + 6 * 3 + 2 + 4;
    // 22 bytes: the name, the type, three counts of 2 and a map length of zero with nothing after
    // it.
    const Bytes linearZone{0x02, 0, 'B', 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x02, 0, 0, 0, 0x02, 0, 0, 0, 0, 0};
    // Has to stop the test on failure, because the ranges below would otherwise run past the end
    // of the data.
    ASSERT_GE(data.size(), zones + 2 + 2 * linearZone.size());
    EXPECT_EQ(Bytes(data.begin() + zones, data.begin() + zones + 2), (Bytes{0x02, 0}));
    EXPECT_EQ(Bytes(data.begin() + zones + 2, data.begin() + zones + 2 + linearZone.size()), linearZone);
    Bytes hugeZone = linearZone;
    hugeZone[4] = 0x02; // matrix type, still no map
    // The second zone starts right after the first. Had the length been cut to 16 bits, 80 008
    // would appear here as 14 472.
    EXPECT_EQ(
        Bytes(data.begin() + zones + 2 + linearZone.size(), data.begin() + zones + 2 + 2 * linearZone.size()),
        hugeZone);
}

TEST(SdkWire, ProfileListCountsItsOwnSize) {
    // 4 for the size, 2 for the count, 4 for "A" and 5 for "Bc" make 15, or 0x0F. With no profiles
    // the size and the count remain, 6 bytes.
    EXPECT_EQ(EncodeProfileList({"A", "Bc"}),
              (Bytes{0x0F, 0, 0, 0, 0x02, 0, 0x02, 0, 'A', 0, 0x03, 0, 'B', 'c', 0}));
    EXPECT_EQ(EncodeProfileList({}), (Bytes{0x06, 0, 0, 0, 0, 0}));
}

TEST(SdkWire, UpdateLedsTakesItsCountAndRefusesAShortBody) {
    // Size 14, count 2, then two colours of four bytes each: 4 + 2 + 8.
    const Bytes body{0x0E, 0, 0, 0, 0x02, 0, 0xFF, 0x00, 0x01, 0, 0x10, 0x20, 0x30, 0};
    std::vector<Rgb> colours;
    ASSERT_TRUE(ParseUpdateLeds(body, colours));
    EXPECT_EQ(colours, (std::vector<Rgb>{{0xFF, 0x00, 0x01}, {0x10, 0x20, 0x30}}));
    // Only the padding byte of the last colour is missing, and that is already too short.
    EXPECT_FALSE(ParseUpdateLeds(std::span(body).first(13), colours));
    // The count has to be checked against the bytes that are there, not trusted as a number of
    // colours to read.
    EXPECT_FALSE(ParseUpdateLeds(Bytes{0x06, 0, 0, 0, 0xFF, 0xFF}, colours))
        << "65 535 colours announced, none sent";
}

TEST(SdkWire, ZoneAndSingleLedBodies) {
    uint32_t zone = 0;
    std::vector<Rgb> colours;
    // The zone index sits between the size and the count, and it comes back apart from the
    // colours.
    ASSERT_TRUE(ParseUpdateZoneLeds(Bytes{0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0x07, 0x08, 0x09, 0}, zone,
                                    colours));
    EXPECT_EQ(zone, 1u);
    EXPECT_EQ(colours, (std::vector<Rgb>{{7, 8, 9}}));
    // The count promises one colour, but the body ends after its first byte.
    EXPECT_FALSE(ParseUpdateZoneLeds(Bytes{0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0x07}, zone, colours));

    int32_t led = 0;
    Rgb colour;
    // This body has no size in front: the LED index in four bytes, then one colour in four.
    ASSERT_TRUE(ParseUpdateSingleLed(Bytes{0x05, 0, 0, 0, 0xFF, 0x80, 0x00, 0}, led, colour));
    EXPECT_EQ(led, 5);
    EXPECT_EQ(colour, (Rgb{0xFF, 0x80, 0x00}));
    // Seven of the eight bytes; here too the padding byte is required.
    EXPECT_FALSE(ParseUpdateSingleLed(Bytes{0x05, 0, 0, 0, 0xFF, 0x80, 0x00}, led, colour));
}

TEST(SdkWire, ModeUpdateReadsTheVersionsLayout) {
    // UpdateMode as a version 3 client sends it: size, index 2, then the mode with brightness.
    const Bytes v3 = Join({{0, 0, 0, 0, 0x02, 0, 0, 0},
                           kModeHead,
                           kModeBrightnessRange,
                           kModeColourRangeSpeed,
                           kModeBrightness,
                           kModeTail});
    int32_t index = -1;
    Mode mode;
    ASSERT_TRUE(ParseModeUpdate(v3, 3, index, mode));
    EXPECT_EQ(index, 2);
    // Compares the whole mode, so each field has to come back from its own place in the bytes.
    EXPECT_EQ(mode, SmallController().modes[0]);

    // The same mode from a version 2 client has no brightness fields.
    const Bytes v2 = Join({{0, 0, 0, 0, 0x02, 0, 0, 0}, kModeHead, kModeColourRangeSpeed, kModeTail});
    // index and mode are reused from the version 3 parse on purpose of the check below: mode still
    // holds brightness 50 when this call begins.
    ASSERT_TRUE(ParseModeUpdate(v2, 2, index, mode));
    EXPECT_EQ(mode.speed, 3u);
    // Has to be 0 and not the old 50, so the parser may not leave a field from an earlier mode
    // standing.
    EXPECT_EQ(mode.brightness, 0u);
    EXPECT_EQ(mode.colours, (std::vector<Rgb>{{1, 2, 3}}));
    // Read as version 3 the version 2 body runs short.
    EXPECT_FALSE(ParseModeUpdate(v2, 3, index, mode));
    // Without the last padding byte the final colour is incomplete, and the whole update is
    // refused.
    EXPECT_FALSE(ParseModeUpdate(std::span(v3).first(v3.size() - 1), 3, index, mode));
}

TEST(SdkWire, EncodedModeReadsBack) {
    const Mode mode = SmallController().modes[0];
    // One version on each side of version 3, where the brightness fields appear.
    for (uint32_t version : {0u, 3u}) {
        SCOPED_TRACE(version);
        // AppendMode writes the mode alone, so the size and the index, here 4, are put in front by
        // hand.
        Bytes body{0, 0, 0, 0, 0x04, 0, 0, 0};
        AppendMode(body, mode, version);
        int32_t index = 0;
        Mode back;
        ASSERT_TRUE(ParseModeUpdate(body, version, index, back));
        EXPECT_EQ(index, 4);
        EXPECT_EQ(back.speed, mode.speed);
        EXPECT_EQ(back.colours, mode.colours);
        // Version 0 has no place for brightness, so the 50 is lost on the way and reads back as 0.
        EXPECT_EQ(back.brightness, version >= 3 ? mode.brightness : 0u);
    }
}

TEST(SdkWire, TextEndsAtTheFirstZeroOrTheBody) {
    // What follows the zero is ignored, and a text without a closing zero is taken up to the end
    // of the body. An empty body gives an empty text.
    EXPECT_EQ(ParseText(Bytes{'a', 'b', 0, 'c'}), "ab");
    EXPECT_EQ(ParseText(Bytes{'a', 'b'}), "ab");
    EXPECT_EQ(ParseText(Bytes{}), "");
}

} // namespace
} // namespace kivo::sdk
