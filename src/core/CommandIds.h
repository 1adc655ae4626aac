#pragma once

// The worker's command ids (DeviceCommand), the only place they are numbered. The UI thread
// queues them; the core and the pages register an operation for each with the worker.

namespace kivo::cmd {

inline constexpr int kFirstStart = 1;        // discover the keyboards once, start the audio side
inline constexpr int kDeviceArrived = 2;     // rebuild after an arrival
inline constexpr int kDeviceRemoved = 3;     // rebuild after a removal
inline constexpr int kModelChosen = 4;       // the user picked a model: rebuild, reload its data
inline constexpr int kReloadModelData = 5;   // reload profiles and device data
inline constexpr int kApplyProfile = 6;      // send the current profile to the keyboard
inline constexpr int kRefreshKeyView = 7;    // show the stored assignments of the current layer
inline constexpr int kWriteKnob = 8;         // write one knob function
inline constexpr int kWriteKeys = 9;         // write key assignments
inline constexpr int kUploadMacros = 11;     // upload the macro area
inline constexpr int kWriteLightMode = 12;   // light mode of the main zone
inline constexpr int kWriteLightZone = 13;   // light settings of a zone
inline constexpr int kWriteEffectLight = 14; // music/effect light settings
inline constexpr int kReadMatrix = 15;       // read the matrix-screen colours
inline constexpr int kWriteMatrix = 16;      // write the matrix-screen colours
inline constexpr int kWriteSystemSettings = 17;
inline constexpr int kReadCustomColours = 18;  // per-key colours of the custom light mode
inline constexpr int kWriteCustomColours = 19; // per-key colours of the custom light mode
inline constexpr int kWriteLightZone2 = 20;    // light settings of the second zone
inline constexpr int kResetKeyboard = 22;
inline constexpr int kStreamNotice = 23;
inline constexpr int kScreenSendGif = 24;   // send a GIF file to a slot of the keyboard's screen
inline constexpr int kScreenShowSlot = 25;  // the screen shows the chosen slot
inline constexpr int kScreenUpload = 26;    // upload the current library animation to a slot
inline constexpr int kScreenClearSlot = 29; // leave a slot of the screen empty
inline constexpr int kUpdateCheck = 30;
inline constexpr int kUpdateDownload = 31;
inline constexpr int kReadBattery = 45; // read the online keyboard's battery now

} // namespace kivo::cmd
