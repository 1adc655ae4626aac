#pragma once

// Thin sequencers of the screen commands over DeviceManager (docs/lcd-protocol.md): one
// request each with the codecs of LcdCodec.h, and the frame data as an echo-checked, unpaced
// paged transfer. The caller brackets them with a command transaction. Worker thread only.

#include "device/protocol/LcdCodec.h"

#include <span>

namespace kivo {
class DeviceManager;
}

namespace kivo::protocol {

enum class LcdCapabilityStatus {
    Ok,
    NoScreen, // refused, or a capability that describes no usable screen
    NoReply,  // the request failed (no device, no reply)
};
// Reads the capability (0x40). `capability` is set only for Ok.
LcdCapabilityStatus ReadLcdCapability(DeviceManager& devices, LcdCapability& capability);

// 0x41, 0x42, 0x45, 0x46: true when the keyboard accepted the request.
[[nodiscard]] bool BeginLcdUpload(DeviceManager& devices, int slot, int frames);
[[nodiscard]] bool SendLcdFrameHeader(DeviceManager& devices, int index, int delay, uint32_t crc);
[[nodiscard]] bool ShowLcdSlot(DeviceManager& devices, int slot);
[[nodiscard]] bool AbortLcdUpload(DeviceManager& devices);
// `bytes` of the frame in progress from byte `offset` on (0x43 pages). True when every page was
// accepted; false also when transfers are being cancelled (the worker stops).
[[nodiscard]] bool SendLcdFrameData(DeviceManager& devices, size_t offset, std::span<const uint8_t> bytes);
// 0x44: the keyboard's verdict (NoReply when none came).
LcdCommitReply CommitLcdUpload(DeviceManager& devices, int slot);

} // namespace kivo::protocol
