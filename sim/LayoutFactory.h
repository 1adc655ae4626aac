#pragma once

#include "sim/SimModels.h"

#include <filesystem>

namespace kivo {
struct KeyboardLayout;
}

namespace kivo::sim {

// Factory key maps and LED table from a keyboard layout: each key's entry at its key-map
// position (modifiers as their bit, Fn as 0x50 0x02, other codes as keyboard usages), its LED
// at the same place in the LED table, and the knob's three actions (volume up, volume down,
// mute) at the knob key's position and the two after it. False when the layout has no keys.
[[nodiscard]] bool FactoryDataFromLayout(const KeyboardLayout& layout, FactoryData& out);

// The model's factory data from the shipped layout file under `programFolder` (found through
// config.xml); false when either file is missing or unusable.
[[nodiscard]] bool FactoryDataFromFiles(int modelId, const std::filesystem::path& programFolder,
                                        FactoryData& out);

} // namespace kivo::sim
