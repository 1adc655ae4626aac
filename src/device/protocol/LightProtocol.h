#pragma once

// Thin sequencers of the light data over DeviceManager: one paged transfer each, with the
// codecs of LightCodec.h. Worker thread only. Every function returns false when the exchange
// fails (or the mode is no slot) and then leaves its output untouched.

#include "device/protocol/LightCodec.h"

namespace kivo {
class DeviceManager;
}

namespace kivo::protocol {

// The colour table of slot mode `mode` (128-132): 0x22 + 2k / 0x23 + 2k.
[[nodiscard]] bool ReadSlotTable(DeviceManager& devices, int mode, ColourTable& table);
[[nodiscard]] bool WriteSlotTable(DeviceManager& devices, int mode, const ColourTable& table);
// The colours the keyboard shows now (0x34 or 0x36 by layout), with the echo-checked,
// unpaced transfer of the idle loop.
[[nodiscard]] bool ReadLiveColours(DeviceManager& devices, int layoutVersion, ColourTable& table);

} // namespace kivo::protocol
