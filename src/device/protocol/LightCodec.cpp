/*
 * Converts light settings and colours to the bytes the keyboard exchanges, and colour tables back
 * again. PutLightGroup goes from zone to group, then to the group's offset and limits, and
 * overwrites just that part of a settings block the caller already holds. Colours are kept with
 * red in the lowest byte throughout, and the table, live-colour and RGB565 functions rely on that
 * order. All functions work on their arguments alone.
 */
#include "device/protocol/LightCodec.h"

#include <algorithm>

namespace kivo::protocol {

namespace {

// Clamps instead of wrapping: 300 becomes 255, where a bare cast would give 44.
uint8_t Byte(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

} // namespace

// Zones 1 and 2 map crosswise to C and B, so zone order is not block order. `group` stays unset on
// false.
bool GroupOfZone(int zone, LightGroup& group) {
    switch (zone) {
    case 0:
        group = LightGroup::A;
        return true;
    case 1:
        group = LightGroup::C;
        return true;
    case 2:
        group = LightGroup::B;
        return true;
    case 16:
        group = LightGroup::D;
        return true;
    default:
        return false;
    }
}

// Each group takes nine bytes: A is 1-9, B 11-19, C 20-28 and D 29-37. Byte 10, between A and B,
// holds the slot index.
size_t GroupOffset(LightGroup group) {
    switch (group) {
    case LightGroup::A:
        return 1;
    case LightGroup::B:
        return 11;
    case LightGroup::C:
        return 20;
    case LightGroup::D:
        return 29;
    }
    return 1;
}

GroupLimits LimitsOf(const DeviceInfo& info, LightGroup group) {
    switch (group) {
    case LightGroup::A:
        return {info.groupABrightnessMax, info.groupASpeedMax};
    case LightGroup::B:
        return {info.groupBBrightnessMax, info.groupBSpeedMax};
    case LightGroup::C:
        return {info.groupCBrightnessMax, info.groupCSpeedMax};
    case LightGroup::D:
        return {info.groupDBrightnessMax, info.groupDSpeedMax};
    }
    return {};
}

bool PutLightGroup(SettingsBlock& block, int zone, const LightParams& params, const DeviceInfo& info) {
    LightGroup group{};
    if (!GroupOfZone(zone, group))
        return false;
    // Both refusals come before the first write, which is what keeps the block unchanged on false.
    if (group == LightGroup::D && info.layoutVersion < 2)
        return false;
    const GroupLimits limits = LimitsOf(info, group);
    // Without a known maximum the value passes as it is, and Byte limits it to 0-255 below.
    const int brightness =
        limits.brightnessMax > 0 ? std::clamp(params.brightness, 0, limits.brightnessMax) : params.brightness;
    // The keyboard counts speed downwards: with a maximum of 4, speed 1 is stored as 3 and speed 4
    // as 0. Clamping first keeps the difference within 0 to the maximum.
    const int speedByte =
        limits.speedMax > 0 ? limits.speedMax - std::clamp(params.speed, 0, limits.speedMax) : 0;
    const bool slot = zone == 0 && params.mode >= kFirstSlotMode;

    const size_t at = GroupOffset(group);
    block[at] = 0;
    block[at + 1] = slot ? kSlotModeByte : Byte(params.mode);
    block[at + 2] = Byte(brightness);
    block[at + 3] = Byte(speedByte);
    block[at + 4] = Byte(params.colorful);
    block[at + 5] = Byte(params.colorindex);
    block[at + 6] = static_cast<uint8_t>(params.colour & 0xFF);
    block[at + 7] = static_cast<uint8_t>((params.colour >> 8) & 0xFF);
    block[at + 8] = static_cast<uint8_t>((params.colour >> 16) & 0xFF);
    // Mode 130 stores 2. For an ordinary mode the byte keeps its earlier slot number.
    if (slot && IsSlotMode(params.mode))
        block[kSlotIndexByte] = static_cast<uint8_t>(params.mode - kFirstSlotMode);
    return true;
}

uint8_t SlotReadCommand(int mode) {
    // Commands come in read and write pairs: mode 130 reads with 0x26 and writes with 0x27.
    // Callers must treat 0 as no command.
    return IsSlotMode(mode) ? static_cast<uint8_t>(0x22 + 2 * (mode - kFirstSlotMode)) : 0;
}

uint8_t SlotWriteCommand(int mode) {
    return IsSlotMode(mode) ? static_cast<uint8_t>(0x23 + 2 * (mode - kFirstSlotMode)) : 0;
}

ColourTable EncodeColourTable(std::span<const std::pair<int, Colour>> colours) {
    ColourTable table{};
    // If an LED is listed twice, the later colour wins.
    for (const auto& [led, colour] : colours) {
        if (led < 0 || led >= kLeds)
            continue;
        const size_t at = static_cast<size_t>(led) * 3;
        table[at] = static_cast<uint8_t>(colour & 0xFF);
        table[at + 1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
        table[at + 2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
    }
    return table;
}

std::array<Colour, kLeds> DecodeColourTable(const ColourTable& table) {
    std::array<Colour, kLeds> colours{};
    // Reverses EncodeColourTable; the top byte of each colour comes out as 0.
    for (size_t led = 0; led < colours.size(); ++led)
        colours[led] =
            table[led * 3] | (table[led * 3 + 1] << 8) | (static_cast<Colour>(table[led * 3 + 2]) << 16);
    return colours;
}

uint8_t LiveColoursCommand(int layoutVersion) {
    return layoutVersion >= 2 ? kCommandLiveColours : kCommandLiveColoursV1;
}

Colour ScaleLiveColour(uint8_t red, uint8_t green, uint8_t blue) {
    // Integer steps: the LEDs look darker than the screen, and x1.3 in floating point would
    // turn 200 into 260.00000000000003.
    const Colour r = std::min(red * 15 / 10, 255);
    // Multiplying before dividing keeps the fraction until the end: 101 gives 1313 / 10 = 131. The
    // cut to 255 also stops a channel from spilling into its neighbour when packed.
    const Colour g = std::min(green * 13 / 10, 255);
    const Colour b = std::min(blue * 12 / 10, 255);
    return r | (g << 8) | (b << 16);
}

uint16_t Rgb565(Colour colour) {
    const unsigned red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    // Red moves from the lowest byte to the top bits: pure red 0x0000FF becomes 0xF800. The low 3,
    // 2 and 3 bits of red, green and blue are lost.
    return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

std::vector<uint8_t> Rgb565Frame(std::span<const Colour> colours) {
    std::vector<uint8_t> frame;
    frame.reserve(colours.size() * 2);
    for (Colour colour : colours) {
        const uint16_t entry = Rgb565(colour);
        // Low byte first, so pure red is sent as 0x00, 0xF8.
        frame.push_back(static_cast<uint8_t>(entry & 0xFF));
        frame.push_back(static_cast<uint8_t>(entry >> 8));
    }
    return frame;
}

} // namespace kivo::protocol
