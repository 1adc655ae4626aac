#pragma once

// The macro-area upload over DeviceManager. Worker thread only.

#include <cstdint>
#include <span>

namespace kivo {
class DeviceManager;
}

namespace kivo::protocol {

// Begin, the image with 0x2D in macro pages (MacroPageSize for the current link and report,
// ending with a short or empty page; every reply must echo its page and accept it), end. False without a
// device, for an empty image, or when a page was not accepted (the end is still sent so the keyboard leaves
// the transaction).
[[nodiscard]] bool UploadMacroImage(DeviceManager& devices, std::span<const uint8_t> image);

} // namespace kivo::protocol
