#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::sim {

constexpr uint16_t kVendorId = 0x36B0;
constexpr size_t kKeyMapBytes = 384; // 128 positions x 3 bytes
constexpr size_t kLedTableBytes = 128;
constexpr size_t kColourTableBytes = 384;
constexpr size_t kMatrixBytes = 147;
constexpr size_t kInfoBytes = 56;
constexpr size_t kSettingsBytes = 64;
constexpr size_t kBatteryBytes = 24;
constexpr size_t kKnobBytes = 56;

// What distinguishes one keyboard model of the family on the wire.
struct ModelTraits {
    int modelId = 0;
    std::string name;
    uint16_t cablePid = 0, receiverPid = 0, bluetoothPid = 0; // 0: no such link
    int layoutVersion = 1;                                    // device-information block layout
    uint16_t firmware = 0;                                    // shown as hex digits: 0x115 is v1.15
    int macroUnits = 16;                                      // macro area in 256-byte units
    bool groupB = true, groupC = true, matrix = false, knob = false;
    uint8_t brightnessMax = 5, speedMax = 4;
    bool lcd = false; // a screen answering the screen commands (VirtualLcd)
};

// The model table; nullptr for a model the family does not have.
const ModelTraits* FindModel(int modelId);
const std::vector<ModelTraits>& AllModels();

// Factory key maps, LED table and knob positions of a model. Built from a small table here;
// the shipped layout files can fill the same structure instead (VirtualHidBackend::AddKeyboard
// takes one), so the program and the keyboard agree on positions and LEDs.
struct FactoryData {
    std::array<std::vector<uint8_t>, 4> keyMaps; // 384 bytes each
    std::vector<uint8_t> ledTable;               // 128 bytes, 255 = none
    std::array<uint8_t, 3> knobPositions{255, 255, 255};
};
FactoryData BuiltInFactoryData(const ModelTraits& model);

// The 56-byte device-information block the model reports (layout 1 or 2, model 103's quirks).
std::vector<uint8_t> BuildInfoBlock(const ModelTraits& model);
// The 64-byte settings block of a keyboard fresh from the factory.
std::vector<uint8_t> FactorySettingsBlock(const ModelTraits& model);

} // namespace kivo::sim
