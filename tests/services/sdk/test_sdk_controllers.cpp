// Keyboards as SDK controllers: zones and the key matrix from the layout, LED names and
// indexes, the light modes' fields, and a client's mode choice mapped back.
#include "core/LightRules.h"
#include "services/sdk/SdkControllers.h"

#include <gtest/gtest.h>

namespace kivo::sdk {
namespace {

// The row and column count from 0 in the layout's grid, and `led` is the number the keyboard
// itself uses for the light, which need not follow the order of the keys.
LayoutKey Key(const std::string& name, int led, int row, int column) {
    LayoutKey key;
    key.name = name;
    key.lightIndex = led;
    key.row = row;
    key.column = column;
    return key;
}

LayoutKey Light(const std::string& name, int led) {
    LayoutKey light;
    light.name = name;
    light.lightIndex = led;
    return light;
}

KeyboardFacts SmallKeyboard() {
    KeyboardFacts facts;
    facts.name = "KIVO K1";
    facts.location = "USB cable";
    facts.firmware = "116";
    facts.layout.rowCount = 2;
    facts.layout.colCount = 3;
    // Two rows; the wide key in row 1 leaves cells empty; a second key on LED 4 is left out.
    facts.layout.keys = {Key("Esc", 4, 0, 0), Key("F1", 5, 0, 2), Key("Space", 9, 1, 1), Key("Dup", 4, 1, 2)};
    // The bars come from the names: the number at the end is cut off and items with the same rest
    // form one zone, so "Left bar 1" and "Left bar 2" become "Left bar" with two LEDs.
    facts.layout.lightItems = {Light("Left bar 1", 20), Light("Left bar 2", 21), Light("Top bar 1", 22)};
    return facts;
}

TEST(SdkControllers, KeysFormAMatrixOfTheLayoutsGridAndBarsAZoneEach) {
    const BuiltController built = BuildController(SmallKeyboard());
    const Controller& controller = built.controller;
    EXPECT_EQ(controller.type, kDeviceTypeKeyboard);
    EXPECT_EQ(controller.name, "KIVO K1");
    EXPECT_EQ(controller.vendor, "KIVO");
    EXPECT_EQ(controller.version, "116");
    EXPECT_EQ(controller.location, "USB cable");
    ASSERT_EQ(controller.zones.size(), 3u);

    const Zone& keys = controller.zones[0];
    EXPECT_EQ(keys.type, ZoneType::Matrix);
    // Four keys were given but three are counted, since the second key on LED 4 is left out.
    EXPECT_EQ(keys.ledsCount, 3u);
    EXPECT_EQ(keys.height, 2u);
    EXPECT_EQ(keys.width, 3u);
    // Cells run row by row, so a key's cell is row * 3 + column: Esc is in cell 0, F1 in cell 2
    // and Space in cell 4. A cell holds the key's position among the zone's LEDs (0, 1, 2), not
    // the keyboard's own light number (4, 5, 9). Other cells hold kNoLed, and so does cell 5,
    // where the dropped key would be.
    EXPECT_EQ(keys.matrix, (std::vector<uint32_t>{0, kNoLed, 1, kNoLed, 2, kNoLed}));

    EXPECT_EQ(controller.zones[1].name, "Left bar");
    EXPECT_EQ(controller.zones[1].type, ZoneType::Linear);
    EXPECT_EQ(controller.zones[1].ledsCount, 2u);
    EXPECT_EQ(controller.zones[2].name, "Top bar");
    EXPECT_EQ(controller.zones[2].ledsCount, 1u);

    ASSERT_EQ(controller.leds.size(), 6u);
    EXPECT_EQ(controller.leds[0].name, "Esc");
    // The LED's value keeps the layout's light number, although Esc is at position 0.
    EXPECT_EQ(controller.leds[0].value, 4u);
    EXPECT_EQ(controller.leds[3].name, "Left bar 1");
    EXPECT_EQ(controller.colours.size(), 6u);
    ASSERT_EQ(built.targets.size(), 6u);
    // `targets` runs parallel to the LEDs and leads back from a client's position to the keyboard:
    // position 2 is Space, light 9, and position 5 is the top bar's light 22.
    EXPECT_EQ(built.targets[2].index, 9);
    EXPECT_EQ(built.targets[5].index, 22);
    EXPECT_EQ(built.frameEntries, 23) << "one past the last LED";
}

TEST(SdkControllers, MatrixScreenIsASevenBySevenZoneOfItsOwnCells) {
    KeyboardFacts facts = SmallKeyboard();
    facts.matrixScreen = true;
    // A length given here wins over the computed one, which would be 23 for this layout.
    facts.frameEntries = 107;
    const BuiltController built = BuildController(facts);
    const Zone& screen = built.controller.zones.back();
    EXPECT_EQ(screen.name, "Matrix screen");
    EXPECT_EQ(screen.type, ZoneType::Matrix);
    EXPECT_EQ(screen.ledsCount, 49u);
    // Cells count within the zone. The last one holds 48, although that LED is at position 6 + 48
    // = 54 of the controller, behind the keys and bars.
    EXPECT_EQ(screen.matrix[48], 48u);
    EXPECT_EQ(built.targets.back().kind, LedTarget::Kind::MatrixScreen);
    // For this kind of target the index is the screen's own cell, starting again at 0, and not a
    // light number of the layout.
    EXPECT_EQ(built.targets.back().index, 48);
    // Names count rows and columns from 1, so cell 48, the last of the 7 by 7, is "Matrix 7-7".
    EXPECT_EQ(built.controller.leds.back().name, "Matrix 7-7");
    EXPECT_EQ(built.frameEntries, 107) << "the catalogue's frame length";
}

TEST(SdkControllers, ShippedK87HasItsKeysAndThreeBars) {
    KeyboardFacts facts;
    facts.name = "KIVO K87";
    std::string error;
    // Reads the layout file from the data folder, so a change to that file can fail this test.
    // Nothing below makes sense without it, so a failed load ends the test and prints the loader's
    // text.
    ASSERT_TRUE(LoadLayout(KIVO_DATA_DIR "/layouts/kivo_k87.xml", facts.layout, &error)) << error;
    const BuiltController built = BuildController(facts);
    ASSERT_EQ(built.controller.zones.size(), 4u);
    EXPECT_EQ(built.controller.zones[0].ledsCount, 87u);
    EXPECT_EQ(built.controller.zones[0].height, 6u);
    // 6 rows of 18 make 108 cells for 87 keys, so at least 21 cells are empty.
    EXPECT_EQ(built.controller.zones[0].width, 18u);
    EXPECT_EQ(built.controller.zones[1].name, "Left bar");
    EXPECT_EQ(built.controller.zones[2].name, "Top bar");
    EXPECT_EQ(built.controller.zones[3].name, "Right bar");
    // 87 keys leave 42 LEDs for the three bars together.
    EXPECT_EQ(built.controller.leds.size(), 129u);
    // Every cell names a key of the zone at most once.
    std::vector<int> seen(87, 0);
    for (uint32_t cell : built.controller.zones[0].matrix)
        if (cell != kNoLed) {
            // Has to end the test on a failure, because the next line uses the cell as an index
            // into 87 counters.
            ASSERT_LT(cell, 87u);
            ++seen[cell];
        }
    // At most once rather than exactly once, so a key without a cell of its own passes.
    for (int count : seen)
        EXPECT_LE(count, 1);
}

LightModeFacts StaticMode() {
    LightModeFacts mode;
    mode.mode = 4;
    mode.name = "Static";
    mode.configFunc = lightfunc::kBrightness | lightfunc::kColourPicking | lightfunc::kColourButton;
    mode.brightness = 200;
    // Stored colours have red in the lowest byte and blue in the third, the reverse of the usual
    // RRGGBB writing. This one must therefore come out as {0, 0, 0xFF}.
    mode.colour = 0x00FF0000; // blue
    return mode;
}

LightModeFacts WaveMode() {
    LightModeFacts mode;
    mode.mode = 3;
    mode.name = "Wave";
    mode.configFunc = lightfunc::kBrightness | lightfunc::kSpeed | lightfunc::kDirectionLeftRight;
    mode.brightness = 50;
    // Above the speed maximum of 4 that the tests use, so that clamping can be seen.
    mode.speed = 9;
    mode.direction = 1; // left
    return mode;
}

TEST(SdkControllers, ModesCarryTheirControlsAndRangesThenDirect) {
    KeyboardFacts facts = SmallKeyboard();
    facts.modes = {WaveMode(), StaticMode()};
    // The keyboard's own number of the mode, while a controller's activeMode is a position in its
    // list. Mode 4 was given second, so position 1 is expected.
    facts.activeMode = 4;
    facts.brightnessMax = 255;
    facts.speedMax = 4;
    const Controller controller = BuildController(facts).controller;
    // The two light modes keep their order, and Direct is added behind them.
    ASSERT_EQ(controller.modes.size(), 3u);
    EXPECT_EQ(controller.activeMode, 1);

    const Mode& wave = controller.modes[0];
    EXPECT_EQ(wave.value, 3);
    EXPECT_EQ(wave.flags, modeflag::kHasSpeed | modeflag::kHasBrightness | modeflag::kHasDirectionLeftRight |
                              modeflag::kAutomaticSave);
    EXPECT_EQ(wave.speedMin, 0u);
    EXPECT_EQ(wave.speedMax, 4u);
    EXPECT_EQ(wave.speed, 4u) << "a stored speed beyond the keyboard's maximum is clamped";
    EXPECT_EQ(wave.brightnessMax, 255u);
    EXPECT_EQ(wave.brightness, 50u);
    EXPECT_EQ(wave.direction, static_cast<uint32_t>(Direction::Left));
    // Wave has no colour control among its flags, so there is no colour for a client to set.
    EXPECT_EQ(wave.colourMode, ColourMode::None);

    const Mode& still = controller.modes[1];
    // The mask picks out the two colour flags, so the check says nothing about the others.
    EXPECT_EQ(still.flags & (modeflag::kHasModeSpecificColour | modeflag::kHasRandomColour),
              modeflag::kHasModeSpecificColour | modeflag::kHasRandomColour);
    EXPECT_EQ(still.colourMode, ColourMode::ModeSpecific);
    EXPECT_EQ(still.colours, (std::vector<Rgb>{{0, 0, 0xFF}}));
    EXPECT_EQ(still.coloursMin, 1u);

    const Mode& direct = controller.modes[2];
    EXPECT_EQ(direct.name, "Direct");
    EXPECT_EQ(direct.flags, modeflag::kHasPerLedColour);
    EXPECT_EQ(direct.colourMode, ColourMode::PerLed);

    // Streaming takes precedence over the stored mode: activeMode is still 4, yet Direct at
    // position 2 is shown.
    facts.direct = true;
    EXPECT_EQ(BuildController(facts).controller.activeMode, 2) << "an app streaming shows as Direct";
    facts.direct = false;
    // Without light modes Direct moves to position 0, and the stored mode number 4, which matches
    // nothing now, must not lead outside the list.
    facts.modes.clear();
    EXPECT_EQ(BuildController(facts).controller.activeMode, 0) << "a keyboard without modes has only Direct";
}

TEST(SdkControllers, ClientModeIsMappedBackWithinTheRanges) {
    // Each row takes the stored mode, lets a client of the given version change it and names the
    // result. The stored mode matters because whatever the client does not send, or may not set,
    // is kept from it.
    struct Row {
        const char* name;
        LightModeFacts stored;
        Mode client;
        uint32_t version;
        LightModeFacts expected;
    };
    Mode fastRight;
    fastRight.speed = 99;
    fastRight.brightness = 999;
    fastRight.direction = static_cast<uint32_t>(Direction::Right);
    LightModeFacts fastRightStored = WaveMode();
    // Speed 99 becomes 4, brightness 999 becomes 255, and Right is stored as 0, where WaveMode()
    // had 1 for left.
    fastRightStored.speed = 4, fastRightStored.brightness = 255, fastRightStored.direction = 0;
    LightModeFacts oldClient = fastRightStored;
    oldClient.brightness = 50; // version 2 sends no brightness: the stored one stays

    Mode green;
    green.colourMode = ColourMode::ModeSpecific;
    green.colours = {{0, 0xFF, 0}};
    LightModeFacts greenStored = StaticMode();
    // Green is the middle byte in the stored order, so {0, 0xFF, 0} becomes 0x0000FF00.
    greenStored.colour = 0x0000FF00;
    greenStored.brightness = 0; // a version 3 client that sends brightness 0 gets 0

    Mode random;
    random.colourMode = ColourMode::Random;
    LightModeFacts randomStored = StaticMode();
    // The random choice has no stored colour of its own. It sets this flag, and the colour from
    // StaticMode() stays as it was.
    randomStored.colourful = true;
    randomStored.brightness = 0;

    Mode upDown;
    upDown.direction = static_cast<uint32_t>(Direction::Vertical);
    const Row rows[] = {
        {"clamped_to_the_keyboard", WaveMode(), fastRight, 3, fastRightStored},
        {"version_2_keeps_brightness", WaveMode(), fastRight, 2, oldClient},
        {"one_colour", StaticMode(), green, 3, greenStored},
        {"random_is_colourful", StaticMode(), random, 3, randomStored},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The last two arguments are the keyboard's maxima for brightness and speed, 255 and 4, as
        // in the test above.
        const LightModeFacts got = ApplyClientMode(row.stored, row.client, row.version, 255, 4);
        EXPECT_EQ(got.speed, row.expected.speed);
        EXPECT_EQ(got.brightness, row.expected.brightness);
        EXPECT_EQ(got.direction, row.expected.direction);
        EXPECT_EQ(got.colourful, row.expected.colourful);
        EXPECT_EQ(got.colour, row.expected.colour);
    }
    // Wave offers left and right, so Vertical is passed over and the stored direction, 1 for left,
    // is kept.
    EXPECT_EQ(ApplyClientMode(WaveMode(), upDown, 3, 255, 4).direction, 1) << "a direction the mode lacks";
}

} // namespace
} // namespace kivo::sdk
