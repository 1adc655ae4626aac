/*
 * Turns plain keyboard facts into the controller an SDK client sees, and the client's choices back
 * into keyboard values. BuildController adds keys, light bars and the matrix screen in that order;
 * the key and bar builders share one set of used LED indices, so a light claimed earlier is left
 * out later. LEDs and targets are appended in step, and PictureOf relies on that shared position
 * to route a colour to a keyboard LED or a screen cell. ModeOf and ApplyClientMode are
 * counterparts and must agree on ranges, directions and colour byte order. No state is kept
 * between calls.
 */
#include "services/sdk/SdkControllers.h"

#include "core/LightRules.h"
#include "device/protocol/MatrixCodec.h"
#include "device/protocol/StreamCodec.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace kivo::sdk {

namespace {

constexpr int kMatrixSide = 7;

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. The top byte is
// dropped. ColourOf is the inverse and leaves that byte 0.
Rgb RgbOf(uint32_t colour) {
    return {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
            static_cast<uint8_t>(colour >> 16)};
}

uint32_t ColourOf(Rgb rgb) {
    return static_cast<uint32_t>(rgb.red) | static_cast<uint32_t>(rgb.green) << 8 |
           static_cast<uint32_t>(rgb.blue) << 16;
}

// Stored directions (0 right, 1 left, 2 up, 3 down) and the protocol's (0 left, 1 right, ...).
uint32_t WireDirection(int stored) {
    switch (stored) {
    case 0:
        return static_cast<uint32_t>(Direction::Right);
    case 1:
        return static_cast<uint32_t>(Direction::Left);
    case 2:
        return static_cast<uint32_t>(Direction::Up);
    case 3:
        return static_cast<uint32_t>(Direction::Down);
    default:
        // A stored value outside 0 to 3 is shown as right, so the client still gets a valid
        // direction.
        return static_cast<uint32_t>(Direction::Right);
    }
}

// Inverse of WireDirection. A wire value without a stored counterpart gives `fallback`;
// ApplyClientMode passes the stored direction there, so such a value changes nothing.
int StoredDirection(uint32_t wire, int fallback) {
    switch (static_cast<Direction>(wire)) {
    case Direction::Left:
        return 1;
    case Direction::Right:
        return 0;
    case Direction::Up:
        return 2;
    case Direction::Down:
        return 3;
    default:
        return fallback;
    }
}

// Translates the configFunc bits into protocol flags and fills in the values behind a control only
// when its bit is set. The ranges must match those in ApplyClientMode, or a value the client was
// offered would be clamped to another one on its way back.
Mode ModeOf(const LightModeFacts& facts, int brightnessMax, int speedMax) {
    Mode mode;
    mode.name = facts.name;
    mode.value = facts.mode;
    mode.flags = modeflag::kAutomaticSave;
    if (facts.configFunc & lightfunc::kSpeed) {
        mode.flags |= modeflag::kHasSpeed;
        // A keyboard that reports a maximum counts speeds from 0; without one the range is 1 to 6.
        // A stored speed of 0 is then shown as 1, because the value is clamped into the range the
        // client is told.
        mode.speedMin = speedMax > 0 ? 0 : kDefaultSpeedMin;
        mode.speedMax = static_cast<uint32_t>(speedMax > 0 ? speedMax : kDefaultSpeedMax);
        mode.speed = static_cast<uint32_t>(
            std::clamp<int>(facts.speed, static_cast<int>(mode.speedMin), static_cast<int>(mode.speedMax)));
    }
    if (facts.configFunc & lightfunc::kBrightness) {
        mode.flags |= modeflag::kHasBrightness;
        mode.brightnessMax = static_cast<uint32_t>(brightnessMax > 0 ? brightnessMax : kDefaultBrightnessMax);
        mode.brightness =
            static_cast<uint32_t>(std::clamp<int>(facts.brightness, 0, static_cast<int>(mode.brightnessMax)));
    }
    if (facts.configFunc & lightfunc::kDirectionLeftRight)
        mode.flags |= modeflag::kHasDirectionLeftRight;
    if (facts.configFunc & lightfunc::kDirectionUpDown)
        mode.flags |= modeflag::kHasDirectionUpDown;
    if (facts.configFunc & (lightfunc::kDirectionLeftRight | lightfunc::kDirectionUpDown))
        mode.direction = WireDirection(facts.direction);
    if (facts.configFunc & lightfunc::kColourPicking) {
        mode.flags |= modeflag::kHasModeSpecificColour;
        // Exactly one colour can be picked, so minimum, maximum and the length of the list are all
        // 1.
        mode.coloursMin = mode.coloursMax = 1;
        mode.colours = {RgbOf(facts.colour)};
        mode.colourMode = ColourMode::ModeSpecific;
        // The colour button offers the rainbow ("colourful") instead of one colour.
        if (facts.configFunc & lightfunc::kColourButton) {
            mode.flags |= modeflag::kHasRandomColour;
            if (facts.colourful)
                mode.colourMode = ColourMode::Random;
        }
    }
    return mode;
}

Mode DirectMode() {
    Mode mode;
    mode.name = "Direct";
    mode.value = kDirectModeValue;
    mode.flags = modeflag::kHasPerLedColour;
    mode.colourMode = ColourMode::PerLed;
    return mode;
}

// The key backlight: every key with an LED, in file order, on the layout's key grid.
void AddKeyZone(const KeyboardFacts& facts, BuiltController& built, std::set<int>& usedLeds) {
    Zone zone;
    zone.name = "Keyboard";
    zone.type = ZoneType::Matrix;
    const uint32_t first = static_cast<uint32_t>(built.controller.leds.size());
    int rows = facts.layout.rowCount, columns = facts.layout.colCount;
    // The layout's counts are a lower bound: a rowCount of 5 with a key at row 5 gives 6 rows.
    // Growing the grid first keeps the cell index computed below inside zone.matrix.
    for (const LayoutKey& key : facts.layout.keys) {
        rows = std::max(rows, key.row + 1);
        columns = std::max(columns, key.column + 1);
    }
    zone.height = static_cast<uint32_t>(std::max(rows, 0));
    zone.width = static_cast<uint32_t>(std::max(columns, 0));
    zone.matrix.assign(static_cast<size_t>(zone.height) * zone.width, kNoLed);
    for (const LayoutKey& key : facts.layout.keys) {
        // The range tests come before the insert, so an unusable index is not recorded as used.
        // When two keys share an LED, the first in file order gets it and the second is left out.
        if (key.lightIndex < 0 || key.lightIndex >= protocol::kMusicFrameMaxEntries ||
            !usedLeds.insert(key.lightIndex).second)
            continue;
        // Matrix cells hold the LED's place within the zone, not in the whole controller, hence
        // the subtraction of `first`.
        const uint32_t number = static_cast<uint32_t>(built.controller.leds.size()) - first;
        // A key without a grid position still becomes an LED; it is just missing from the matrix.
        // Where two keys fall on one cell, the earlier one keeps it.
        if (key.row >= 0 && key.column >= 0) {
            uint32_t& cell =
                zone.matrix[static_cast<size_t>(key.row) * zone.width + static_cast<size_t>(key.column)];
            if (cell == kNoLed)
                cell = number;
        }
        // Both lists must grow together: targets[i] says where the colour of leds[i] goes.
        built.controller.leds.push_back(
            {key.name.empty() ? key.desc : key.name, static_cast<uint32_t>(key.lightIndex)});
        built.targets.push_back({LedTarget::Kind::Led, key.lightIndex});
    }
    zone.ledsCount = zone.ledsMin = zone.ledsMax =
        static_cast<uint32_t>(built.controller.leds.size()) - first;
    // A zone without LEDs is not added, so clients do not see an empty one.
    if (zone.ledsCount == 0)
        return;
    built.controller.zones.push_back(std::move(zone));
}

// Takes the LEDs in the given order and skips those out of range or already claimed through
// `usedLeds`. If none remain, no zone is added.
void AddLinearZone(const std::string& name, const std::vector<std::pair<std::string, int>>& leds,
                   BuiltController& built, std::set<int>& usedLeds) {
    Zone zone;
    zone.name = name;
    zone.type = ZoneType::Linear;
    for (const auto& [ledName, led] : leds) {
        if (led < 0 || led >= protocol::kMusicFrameMaxEntries || !usedLeds.insert(led).second)
            continue;
        built.controller.leds.push_back({ledName, static_cast<uint32_t>(led)});
        built.targets.push_back({LedTarget::Kind::Led, led});
        ++zone.ledsCount;
    }
    zone.ledsMin = zone.ledsMax = zone.ledsCount;
    if (zone.ledsCount > 0)
        built.controller.zones.push_back(std::move(zone));
}

// The name of a light item without its number: "Left bar 3" -> "Left bar".
std::string BarOf(const std::string& itemName) {
    // Strips trailing digits, then trailing spaces. A name that is nothing but a number, or that
    // has nothing to strip, falls back to "Light bar": "12" and "Logo" both do.
    size_t end = itemName.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(itemName[end - 1])))
        --end;
    while (end > 0 && itemName[end - 1] == ' ')
        --end;
    return end == 0 || end == itemName.size() ? std::string("Light bar") : itemName.substr(0, end);
}

// The light items of the layout, one zone per bar (items named "<bar> <n>", in file order);
// without items, the catalogue's bars.
void AddLightBars(const KeyboardFacts& facts, BuiltController& built, std::set<int>& usedLeds) {
    if (!facts.layout.lightItems.empty()) {
        std::vector<std::pair<std::string, std::vector<std::pair<std::string, int>>>> bars;
        for (const LayoutKey& item : facts.layout.lightItems) {
            const std::string bar = BarOf(item.name);
            // Only neighbouring items are grouped: "Left 1", "Left 2", "Right 1" make two bars,
            // while a "Left 3" after them would open a third.
            if (bars.empty() || bars.back().first != bar)
                bars.push_back({bar, {}});
            bars.back().second.emplace_back(item.name.empty() ? bar : item.name, item.lightIndex);
        }
        for (const auto& [name, leds] : bars)
            AddLinearZone(name, leds, built, usedLeds);
        // Layout items replace the catalogue's bars completely, even when their LEDs were all
        // skipped.
        return;
    }
    const bool several = facts.lightBars.size() > 1;
    for (size_t bar = 0; bar < facts.lightBars.size(); ++bar) {
        const LightBar& lights = facts.lightBars[bar];
        const std::string name = several ? "Light bar " + std::to_string(bar + 1) : "Light bar";
        std::vector<std::pair<std::string, int>> leds;
        // The code range includes both ends and maps onto consecutive LEDs: codes 10 to 12 with
        // firstLed 90 give LEDs 90, 91 and 92, numbered 1 to 3.
        for (int code = lights.firstCode; code <= lights.lastCode; ++code)
            leds.emplace_back(name + " " + std::to_string(code - lights.firstCode + 1),
                              lights.firstLed + (code - lights.firstCode));
        AddLinearZone(name, leds, built, usedLeds);
    }
}

void AddMatrixScreen(BuiltController& built) {
    Zone zone;
    zone.name = "Matrix screen";
    zone.type = ZoneType::Matrix;
    zone.height = zone.width = kMatrixSide;
    zone.ledsCount = zone.ledsMin = zone.ledsMax = protocol::kMatrixLeds;
    // Cells run row by row and are named from 1: cell 9 is 9 / 7 + 1 = 2 and 9 % 7 + 1 = 3, so
    // "Matrix 2-3". They count separately from the keyboard's LED indices, so `usedLeds` plays no
    // part, and the target kind tells the two apart.
    for (int cell = 0; cell < protocol::kMatrixLeds; ++cell) {
        zone.matrix.push_back(static_cast<uint32_t>(cell));
        built.controller.leds.push_back({"Matrix " + std::to_string(cell / kMatrixSide + 1) + "-" +
                                             std::to_string(cell % kMatrixSide + 1),
                                         static_cast<uint32_t>(cell)});
        built.targets.push_back({LedTarget::Kind::MatrixScreen, cell});
    }
    built.controller.zones.push_back(std::move(zone));
}

} // namespace

BuiltController BuildController(const KeyboardFacts& facts) {
    BuiltController built;
    Controller& controller = built.controller;
    controller.type = kDeviceTypeKeyboard;
    controller.name = facts.name;
    controller.vendor = "KIVO";
    controller.description = facts.name + " keyboard, through KIVO HUB";
    controller.version = facts.firmware;
    controller.serial = facts.serial;
    controller.location = facts.location;

    std::set<int> usedLeds;
    AddKeyZone(facts, built, usedLeds);
    AddLightBars(facts, built, usedLeds);
    if (facts.matrixScreen)
        AddMatrixScreen(built);
    // One colour per LED, so this has to follow the last zone builder.
    controller.colours.assign(controller.leds.size(), Rgb{});

    // Screen cells are left out because their index is no position in the per-LED frame. Starting
    // at -1 makes a keyboard without LEDs come out at 0 entries.
    int maxLed = -1;
    for (const LedTarget& target : built.targets)
        if (target.kind == LedTarget::Kind::Led)
            maxLed = std::max(maxLed, target.index);
    built.frameEntries =
        facts.frameEntries > 0 ? std::min(facts.frameEntries, protocol::kMusicFrameMaxEntries) : maxLed + 1;

    controller.activeMode = -1;
    for (const LightModeFacts& mode : facts.modes) {
        // The keyboard's mode number becomes a position in the controller's list, which is what
        // clients use to name a mode.
        if (mode.mode == facts.activeMode)
            controller.activeMode = static_cast<int32_t>(controller.modes.size());
        controller.modes.push_back(ModeOf(mode, facts.brightnessMax, facts.speedMax));
    }
    // Direct is appended last, so its index is the current size: with three light modes it is 3.
    // It is also chosen when no listed mode matches the active one, so activeMode does not stay at
    // -1.
    if (facts.direct || controller.activeMode < 0)
        controller.activeMode = static_cast<int32_t>(controller.modes.size());
    controller.modes.push_back(DirectMode());
    return built;
}

DirectPicture PictureOf(int model, const BuiltController& built, const std::vector<Rgb>& colours) {
    DirectPicture picture;
    picture.model = model;
    picture.entries = built.frameEntries;
    // Pairs targets and colours by position and stops at the shorter list; surplus colours are
    // ignored.
    for (size_t i = 0; i < built.targets.size() && i < colours.size(); ++i) {
        const LedTarget& target = built.targets[i];
        if (target.kind == LedTarget::Kind::Led) {
            picture.leds.emplace_back(target.index, ColourOf(colours[i]));
        } else {
            // The matrix part is created at the first screen colour, so a picture without one
            // leaves it unset.
            if (!picture.matrix)
                picture.matrix.emplace();
            (*picture.matrix)[static_cast<size_t>(target.index)] = ColourOf(colours[i]);
        }
    }
    return picture;
}

// Starts from a copy of the stored values and replaces only what the mode's configFunc bits allow,
// so a client cannot alter a control the mode lacks.
LightModeFacts ApplyClientMode(const LightModeFacts& stored, const Mode& mode, uint32_t version,
                               int brightnessMax, int speedMax) {
    LightModeFacts chosen = stored;
    if (stored.configFunc & lightfunc::kSpeed) {
        const int low = speedMax > 0 ? 0 : kDefaultSpeedMin;
        const int high = speedMax > 0 ? speedMax : kDefaultSpeedMax;
        // The unsigned cap comes before the cast: 4000000000 would typically turn negative as an
        // int and clamp to the lowest speed, but it becomes 1000 and then the highest.
        chosen.speed = std::clamp(static_cast<int>(std::min<uint32_t>(mode.speed, 1000)), low, high);
    }
    // Older versions carry no brightness and ReadMode leaves it at 0; taking that over would turn
    // the lights dark, so the stored value stays.
    if (version >= 3 && (stored.configFunc & lightfunc::kBrightness)) {
        const int high = brightnessMax > 0 ? brightnessMax : kDefaultBrightnessMax;
        chosen.brightness =
            std::clamp(static_cast<int>(std::min<uint32_t>(mode.brightness, 100000)), 0, high);
    }
    if (stored.configFunc & (lightfunc::kDirectionLeftRight | lightfunc::kDirectionUpDown))
        chosen.direction = StoredDirection(mode.direction, stored.direction);
    if (stored.configFunc & lightfunc::kColourPicking) {
        // Random counts only when the mode has the colour button, and it keeps the stored colour
        // for a later switch back. Other colour modes, or an empty colour list, leave both colour
        // fields as stored.
        if (mode.colourMode == ColourMode::Random && (stored.configFunc & lightfunc::kColourButton)) {
            chosen.colourful = true;
        } else if (mode.colourMode == ColourMode::ModeSpecific && !mode.colours.empty()) {
            chosen.colourful = false;
            chosen.colour = ColourOf(mode.colours.front());
        }
    }
    return chosen;
}

} // namespace kivo::sdk
