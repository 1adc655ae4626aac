#pragma once

// Thin sequencers of the information, settings, key-map and LED reads over DeviceManager: each
// is one exchange (or a fixed short series) with the codec of InfoCodec.h / KeyMapCodec.h.
// Worker thread only (DeviceManager's exchanges). Every function returns false when an
// exchange fails and then leaves its output untouched.

#include "device/protocol/InfoCodec.h"
#include "device/protocol/KeyMapCodec.h"

#include <array>

namespace kivo {
class DeviceManager;
}

namespace kivo::protocol {

// Begin (0x10) / end (0x11) of a command transaction.
[[nodiscard]] bool BeginTransaction(DeviceManager& devices);
[[nodiscard]] bool EndTransaction(DeviceManager& devices);

// 0x12: the 56-byte information block, parsed for `model`. False also for a short or zeroed
// block.
[[nodiscard]] bool ReadDeviceInfo(DeviceManager& devices, InfoVariant variant, DeviceInfo& info);
// 0x14 / 0x15: the 64-byte settings block.
[[nodiscard]] bool ReadSettings(DeviceManager& devices, SettingsBlock& block);
[[nodiscard]] bool WriteSettings(DeviceManager& devices, const SettingsBlock& block);
// 0x30: battery level and charging flag. False when the read fails or reports level 0.
[[nodiscard]] bool ReadBatteryLevel(DeviceManager& devices, int& level, int& charging);

// 0x16-0x19: the four default maps, stopping at the first failure.
[[nodiscard]] bool ReadDefaultMaps(DeviceManager& devices, std::array<LayerMap, kLayers>& maps);
// 0x1A, 0x1C, 0x1E, 0x20: one layer's current map.
[[nodiscard]] bool ReadLayerMap(DeviceManager& devices, int layer, LayerMap& map);
// Whole-layer write (0x1B, 0x1D, 0x1F, 0x21).
[[nodiscard]] bool WriteLayerMap(DeviceManager& devices, int layer, const LayerMap& map);
// One entry of a layer (the single-key write). False for a position outside 0-127, no reply,
// or a reply that does not accept it.
[[nodiscard]] bool WriteLayerEntry(DeviceManager& devices, int layer, int position,
                                   const std::array<uint8_t, 3>& entry);
// 0x32: the 128-byte LED index table.
[[nodiscard]] bool ReadLedTable(DeviceManager& devices, std::array<uint8_t, kLedTableBytes>& table);
// 0x3E: knob positions of actions 0, 1, 2.
[[nodiscard]] bool ReadKnobPositions(DeviceManager& devices, std::array<int, 3>& positions);
// A 24-byte read whose data the program does not use (0x36, 0x3A).
[[nodiscard]] bool ReadExtra(DeviceManager& devices, uint8_t command);

// Reset to the factory state: begin, 0x31 with length byte 56, end. True when all three were
// answered.
[[nodiscard]] bool ResetToDefaults(DeviceManager& devices);

} // namespace kivo::protocol
