#pragma once

// What a virtual keyboard keeps through a power cycle, as a real one keeps it in flash: the
// settings block, the four key maps, the custom colour slots, the macro area, the matrix
// colours and the screen's animations. `./kivo run --simulate` stores it in the data folder so a change
// survives a restart.

#include "sim/VirtualKeyboard.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kivo::sim {

// The kept state as bytes ("KVM2", then each area as a 32-bit LE size and its bytes, then the
// screen: shown slot, slot count, and per slot its frame count and frames as delay, size,
// pixels). Records of the older "KVM1" form (no screen) still load and leave the screen as is.
std::vector<uint8_t> SaveMemory(const VirtualKeyboard& keyboard);
// Restores what SaveMemory gave. False (the keyboard unchanged) for bytes that are not such a
// record or whose areas do not have this model's sizes.
[[nodiscard]] bool LoadMemory(VirtualKeyboard& keyboard, std::span<const uint8_t> bytes);
// Whether an accepted request with `command` changes the kept state.
bool ChangesMemory(uint8_t command);

// The same through a file (written to a temporary name, then renamed). False when the file
// cannot be read or written, or does not hold a record of this model.
[[nodiscard]] bool LoadMemoryFile(VirtualKeyboard& keyboard, const std::filesystem::path& file);
[[nodiscard]] bool SaveMemoryFile(const VirtualKeyboard& keyboard, const std::filesystem::path& file);

} // namespace kivo::sim
