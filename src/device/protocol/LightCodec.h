#pragma once

// Pure codecs of the keyboard's light data: the light groups of the settings block, the
// 384-byte per-LED colour tables (custom slots, live colours), the live-colour scale and the
// RGB565 entries of the streams. Plain values in and out, no I/O. Any thread.

#include "device/protocol/InfoCodec.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kivo::protocol {

inline constexpr int kLeds = 128;
inline constexpr size_t kColourTableBytes = 384; // 128 LEDs of red, green, blue
inline constexpr int kFirstSlotMode = 128;       // modes 128-132: the five custom slots
inline constexpr int kLastSlotMode = 132;
inline constexpr uint8_t kSlotModeByte = 0xFD;         // backlight mode byte of a custom slot
inline constexpr size_t kSlotIndexByte = 10;           // settings-block byte naming the slot
inline constexpr uint8_t kCommandLiveColours = 0x34;   // layout 2 and up
inline constexpr uint8_t kCommandLiveColoursV1 = 0x36; // older layouts
inline constexpr uint8_t kCommandMusicFrame = 0x2E;

using ColourTable = std::array<uint8_t, kColourTableBytes>;
using Colour = uint32_t; // 0x00BBGGRR

// Light zones as the program numbers them: 0 key backlight, 1 and 2 the further zones, 16 the
// matrix screen.
enum class LightGroup { A, B, C, D };
// The settings-block group of `zone` (0 -> A, 1 -> C, 2 -> B, 16 -> D); false for any other.
[[nodiscard]] bool GroupOfZone(int zone, LightGroup& group);
// First byte of a group in the settings block (A 1, B 11, C 20, D 29).
size_t GroupOffset(LightGroup group);

// A zone's maxima from the information block; 0 means the keyboard did not say.
struct GroupLimits {
    int brightnessMax = 0;
    int speedMax = 0;
};
GroupLimits LimitsOf(const DeviceInfo& info, LightGroup group);

// What one light group carries.
struct LightParams {
    int mode = 0;
    int brightness = 0;
    int speed = 0; // as the slider shows it; the keyboard counts the other way round
    int colorful = 0;
    int colorindex = 0;
    Colour colour = 0;
};

[[nodiscard]] inline bool IsSlotMode(int mode) {
    return mode >= kFirstSlotMode && mode <= kLastSlotMode;
}

// Fills the group of `zone` in `block`: 0, mode, brightness, speed maximum minus speed,
// colourful, colour index, red, green, blue. Brightness and speed are first clamped to
// 0..maximum where the information block gives one (stored rows may hold values of another
// keyboard); without a speed maximum the speed byte is 0. In zone 0 a slot mode (128-132)
// writes mode byte 0xFD and the slot number in byte 10. Every other byte stays. False (block
// unchanged) for a zone without a group, or group D below layout 2.
[[nodiscard]] bool PutLightGroup(SettingsBlock& block, int zone, const LightParams& params,
                                 const DeviceInfo& info);

// Read and write commands of a slot mode's colour table (0x22 + 2k / 0x23 + 2k); 0 for a mode
// that is no slot.
uint8_t SlotReadCommand(int mode);
uint8_t SlotWriteCommand(int mode);

// A colour table from (LED, colour) pairs; LEDs outside 0-127 are skipped (the table has no
// room for them), unnamed entries stay black.
ColourTable EncodeColourTable(std::span<const std::pair<int, Colour>> colours);
// The 128 colours of a table, by LED.
std::array<Colour, kLeds> DecodeColourTable(const ColourTable& table);

// The live-colour command of a layout version: 0x34 from layout 2 on, else 0x36.
uint8_t LiveColoursCommand(int layoutVersion);
// A live colour as the picture shows it: red x1.5, green x1.3, blue x1.2, each cut to 255.
Colour ScaleLiveColour(uint8_t red, uint8_t green, uint8_t blue);

// RGB565 of a colour: (red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3).
uint16_t Rgb565(Colour colour);
// Puts the colours as little-endian RGB565 entries, two bytes each.
std::vector<uint8_t> Rgb565Frame(std::span<const Colour> colours);

} // namespace kivo::protocol
