#pragma once

// Pure codecs of the keyboard's key maps, LED index table and knob positions: the maps the
// program derives from them and the whole-layer images it writes. Any thread.

#include "catalog/Catalogue.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace kivo::protocol {

inline constexpr int kLayers = 4;
inline constexpr int kPositions = 128;
inline constexpr size_t kLayerBytes = 384; // 128 entries of 3 bytes
inline constexpr size_t kLedTableBytes = 128;
inline constexpr size_t kKnobBytes = 56;
inline constexpr size_t kExtraReadBytes = 24;
inline constexpr uint8_t kCommandLedTable = 0x32;
inline constexpr uint8_t kCommandKnob = 0x3E;
inline constexpr uint8_t kCommandGroupBExtra = 0x36;
inline constexpr uint8_t kCommandMatrixExtra = 0x3A;
inline constexpr uint8_t kNoLed = 255;

using LayerMap = std::array<uint8_t, kLayerBytes>;

// Command bytes per layer (0-3): default map read 0x16.., map read 0x1A, 0x1C.., write 0x1B, 0x1D...
uint8_t DefaultMapCommand(int layer);
uint8_t ReadMapCommand(int layer);
uint8_t WriteMapCommand(int layer);

// The three bytes at `position` of a layer map (positions 0-127).
std::array<uint8_t, 3> EntryAt(const LayerMap& map, int position);

// Position -> key code and key code -> position from layer 0's default map (positions whose
// entry names no key are left out).
struct PositionMaps {
    std::map<int, int> codeOfPosition;
    std::map<int, int> positionOfCode;
};
PositionMaps BuildPositionMaps(const LayerMap& defaultLayer0);

// Key code -> LED and LED -> key code from the LED table (255: no LED), plus the model's
// pseudo codes of LEDs that are not keys. Table bytes past 128 are ignored.
struct LedMaps {
    std::map<int, int> ledOfCode;
    std::map<int, int> codeOfLed;
};
LedMaps BuildLedMaps(std::span<const uint8_t> table, const std::map<int, int>& codeOfPosition,
                     const std::vector<LightBar>& lightBars);

// Knob positions of actions 0, 1, 2 from the 0x3E reply; -1 where the byte is no position.
std::array<int, 3> ParseKnobPositions(std::span<const uint8_t> data);

// The request that writes one entry: 0xAA, the layer's write command, the byte offset
// position * 3 (LE), length 3, the entry from byte 8; 64 bytes. Empty for a layer outside 0-3
// or a position outside 0-127 (nothing may be written there).
std::vector<uint8_t> EntryWritePayload(int layer, int position, const std::array<uint8_t, 3>& entry);

// A whole layer to write: the default map with each (position, entry) put over it. Positions
// outside 0-127 are skipped.
LayerMap ComposeLayer(const LayerMap& defaults,
                      const std::vector<std::pair<int, std::array<uint8_t, 3>>>& entries);

} // namespace kivo::protocol
