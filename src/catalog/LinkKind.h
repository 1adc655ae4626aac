#pragma once

namespace kivo {

// How a keyboard reaches the PC; the numbering of config.xml's "mode" value and of the
// keyboard's own link reports.
enum LinkKind : int { kLinkCable = 0, kLinkReceiver = 1, kLinkBluetooth = 2 };
inline constexpr int kLinkCount = 3;

} // namespace kivo
