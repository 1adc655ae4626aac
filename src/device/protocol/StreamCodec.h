#pragma once

// The music stream's frame: little-endian RGB565 entries by LED index, as command 0x2E
// carries them. Plain values in and out, no I/O. Any thread.

#include "device/protocol/LightCodec.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kivo::protocol {

inline constexpr uint8_t kMusicFrameCommand = 0x2E;
inline constexpr uint8_t kStreamNoticeCommand = 0x2F;
// The keyboard's frame buffer: 800 bytes, 400 entries.
inline constexpr int kMusicFrameBytes = 800;
inline constexpr int kMusicFrameMaxEntries = kMusicFrameBytes / 2;

// The frame of `entries` entries (cut to 0..400): each (LED, colour) puts the colour's RGB565
// at entry LED; LEDs outside the frame are left out, entries without an LED stay black. When
// two colours name one LED, the later one wins.
std::vector<uint8_t> MusicFrame(std::span<const std::pair<int, Colour>> ledColours, int entries);

} // namespace kivo::protocol
