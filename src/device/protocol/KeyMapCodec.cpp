/*
 * Translates between the raw bytes of key maps, LED table and knob reply and the lookups the
 * program works with. Layer 0's default map yields the position and key code maps, and
 * BuildLedMaps then needs codeOfPosition from that step to tie LEDs to key codes. In the other
 * direction, EntryWritePayload builds a request for one entry and ComposeLayer a whole layer
 * image. Everything is computed from the arguments, with no shared state.
 */
#include "device/protocol/KeyMapCodec.h"

#include "catalog/KeyValue.h"
#include "catalog/KeyboardLayout.h"
#include "device/ReportFrame.h"

#include <algorithm>

namespace kivo::protocol {

uint8_t DefaultMapCommand(int layer) {
    return static_cast<uint8_t>(0x16 + layer);
}
uint8_t ReadMapCommand(int layer) {
    // Read and write commands alternate per layer, hence the step of 2: layer 2 reads with 0x1E
    // and writes with 0x1F. The layer is not checked here.
    return static_cast<uint8_t>(0x1A + 2 * layer);
}
uint8_t WriteMapCommand(int layer) {
    return static_cast<uint8_t>(0x1B + 2 * layer);
}

std::array<uint8_t, 3> EntryAt(const LayerMap& map, int position) {
    // The caller must keep the position in 0-127; position 127 reads bytes 381 to 383, the last of
    // the map.
    const size_t at = static_cast<size_t>(position) * 3;
    return {map[at], map[at + 1], map[at + 2]};
}

PositionMaps BuildPositionMaps(const LayerMap& defaultLayer0) {
    PositionMaps maps;
    for (int position = 0; position < kPositions; ++position) {
        const std::array<uint8_t, 3> entry = EntryAt(defaultLayer0, position);
        const int code = KeyCodeOfDefaultValue(entry);
        if (code == 0)
            continue;
        maps.codeOfPosition[position] = code;
        // If two positions give the same code, the later one wins here, while codeOfPosition keeps
        // both.
        maps.positionOfCode[code] = position;
    }
    return maps;
}

LedMaps BuildLedMaps(std::span<const uint8_t> table, const std::map<int, int>& codeOfPosition,
                     const std::vector<LightBar>& lightBars) {
    LedMaps maps;
    // A short table is read only as far as it goes; positions beyond its end get no LED.
    const size_t count = std::min(table.size(), kLedTableBytes);
    for (size_t position = 0; position < count; ++position) {
        if (table[position] == kNoLed)
            continue;
        const auto code = codeOfPosition.find(static_cast<int>(position));
        if (code == codeOfPosition.end())
            continue;
        maps.ledOfCode[code->second] = table[position];
        maps.codeOfLed[table[position]] = code->second;
    }
    AddPseudoLedCodes(lightBars, maps.ledOfCode, maps.codeOfLed);
    return maps;
}

std::array<int, 3> ParseKnobPositions(std::span<const uint8_t> data) {
    std::array<int, 3> positions{-1, -1, -1};
    // Actions beyond the end of short data keep -1. Byte 0 is a valid position, which is why 0
    // cannot mark a missing one.
    for (size_t action = 0; action < 3 && action < data.size(); ++action)
        if (data[action] < kPositions)
            positions[action] = data[action];
    return positions;
}

std::vector<uint8_t> EntryWritePayload(int layer, int position, const std::array<uint8_t, 3>& entry) {
    if (layer < 0 || layer >= kLayers || position < 0 || position >= kPositions)
        return {};
    // The offset can reach 381 and needs two bytes: position 100 gives 300 (0x12C), sent as 0x2C,
    // 0x01.
    const int offset = position * 3;
    std::vector<uint8_t> payload(frame::kPayloadSize, 0);
    payload[0] = frame::kMark;
    payload[1] = WriteMapCommand(layer);
    payload[2] = static_cast<uint8_t>(offset & 0xFF);
    payload[3] = static_cast<uint8_t>(offset >> 8);
    payload[4] = 3;
    std::copy(entry.begin(), entry.end(), payload.begin() + frame::kDataOffset);
    return payload;
}

LayerMap ComposeLayer(const LayerMap& defaults,
                      const std::vector<std::pair<int, std::array<uint8_t, 3>>>& entries) {
    LayerMap layer = defaults;
    // Entries are applied in order, so the last one for a position wins.
    for (const auto& [position, entry] : entries) {
        if (position < 0 || position >= kPositions)
            continue;
        const size_t at = static_cast<size_t>(position) * 3;
        layer[at] = entry[0];
        layer[at + 1] = entry[1];
        layer[at + 2] = entry[2];
    }
    return layer;
}

} // namespace kivo::protocol
