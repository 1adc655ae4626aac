#pragma once

// The main window controller's access to the frame's complex controls, by id. Kept in its own
// file: the toolkit's device-list header and the catalogue both name the link kinds, so no file
// includes both. Every function may be called from any thread (the controls lock themselves)
// and does nothing when the control does not exist.

#include <string>

namespace kivo {

class MDialog;
struct KeyboardLayout;

namespace framectl {

// Device list (81).
void AddDeviceRow(MDialog& dialog, const std::string& name, int model, const std::string& disconnectedPicture,
                  const std::string& connectedPicture);
void ClearDeviceStates(MDialog& dialog);
void SetDeviceState(MDialog& dialog, int model, int link, bool online);
void SetDeviceBattery(MDialog& dialog, int model, int link, int level, bool charging);
void SelectDevice(MDialog& dialog, int model);
// Battery indicator (46) and the wired-mode icon (47).
void SetBattery(MDialog& dialog, int level, bool charging);
void SetConnectState(MDialog& dialog, int link, bool online);
// Connected view: tabs, battery and wired icon shown; disconnected: hidden, home layout shown.
void ShowConnectionControls(MDialog& dialog, bool connected, bool cable);
// Model title (38).
void SetModelName(MDialog& dialog, const std::string& name);
// Keyboard picture (58): picture, background colour and key items of a layout.
void ShowLayout(MDialog& dialog, const KeyboardLayout& layout);

} // namespace framectl
} // namespace kivo
